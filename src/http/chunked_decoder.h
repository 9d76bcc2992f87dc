// Incremental decoding of a "Transfer-Encoding: chunked" body. The decoder is
// fed the body's bytes in whatever slices they arrive and finds the data
// bytes among them, so they can be kept where they were received.
//
// Lines end in CR LF; a bare LF is malformed, as is a CR not followed by LF,
// so that a byte sequence is never framed one way here and another way by a
// proxy on the path. Chunk extensions (";name=value" after the size) are
// skipped. The trailer after the last chunk is read up to its blank line and
// ignored.
#pragma once

#include <cstddef>
#include <cstdint>

namespace ql::http {

class ChunkedDecoder {
 public:
  enum class Status { kNeedMore, kDone, kMalformed };

  // A size line (size and extensions) or the whole trailer longer than this
  // is malformed: neither can make the decoder wait on an endless line.
  static constexpr std::size_t kMaxLineBytes = 10240;

  // One step over data[0, size): consumed bytes were used (never more than
  // size), and of them data[data_offset, data_offset + data_size) are data of
  // the body. A step stops at the end of a run of data, so the caller loops
  // while consumed < size and the status is kNeedMore.
  struct Step {
    Status status;
    std::size_t consumed;
    std::size_t data_offset;
    std::size_t data_size;
  };
  Step Next(const char* data, std::size_t size);

  // Moves the data bytes of data[0, size) to its front and returns their
  // count; consumed receives how many bytes belong to the body. After kDone,
  // the bytes from consumed on are whatever followed the body (the next
  // response on the connection) and are left in place.
  std::size_t DecodeInPlace(char* data, std::size_t size, std::size_t& consumed);

  Status status() const { return status_; }

 private:
  enum class State {
    kSize,       // hex digits of a chunk size
    kSizeSpace,  // blanks after the digits, before ";" or CR
    kExtension,  // skipped up to CR
    kSizeLf,     // the LF after the size line's CR
    kData,
    kDataCr,  // the CR LF after a chunk's data
    kDataLf,
    kTrailerStart,  // the start of a trailer line, or of the final blank line
    kTrailerLine,
    kTrailerLf,
    kFinalLf,
  };

  Status Fail();
  void EndSizeLine();

  State state_ = State::kSize;
  Status status_ = Status::kNeedMore;
  std::uint64_t size_ = 0;
  bool has_digit_ = false;
  std::size_t line_bytes_ = 0;
  std::uint64_t remaining_ = 0;
};

}  // namespace ql::http
