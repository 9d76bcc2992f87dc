#include "http/chunked_decoder.h"

#include <algorithm>
#include <cstring>

namespace ql::http {
namespace {

constexpr std::uint64_t kMaxChunkSize = 0x7fffffffffffffffull;

int HexDigitValue(char byte) {
  if (byte >= '0' && byte <= '9') return byte - '0';
  if (byte >= 'a' && byte <= 'f') return byte - 'a' + 10;
  if (byte >= 'A' && byte <= 'F') return byte - 'A' + 10;
  return -1;
}

bool IsBlank(char byte) { return byte == ' ' || byte == '\t'; }

}  // namespace

ChunkedDecoder::Status ChunkedDecoder::Fail() {
  status_ = Status::kMalformed;
  return status_;
}

void ChunkedDecoder::EndSizeLine() {
  line_bytes_ = 0;
  if (size_ == 0) {
    state_ = State::kTrailerStart;
  } else {
    remaining_ = size_;
    state_ = State::kData;
  }
}

ChunkedDecoder::Step ChunkedDecoder::Next(const char* data, std::size_t size) {
  std::size_t at = 0;
  while (at < size && status_ == Status::kNeedMore) {
    if (state_ == State::kData) {
      std::size_t run = static_cast<std::size_t>(std::min<std::uint64_t>(remaining_, size - at));
      remaining_ -= run;
      if (remaining_ == 0) state_ = State::kDataCr;
      return Step{status_, at + run, at, run};
    }

    char byte = data[at++];
    bool in_size_line = state_ == State::kSize || state_ == State::kSizeSpace || state_ == State::kExtension;
    bool in_trailer = state_ == State::kTrailerStart || state_ == State::kTrailerLine || state_ == State::kTrailerLf ||
                      state_ == State::kFinalLf;
    // The limit counts the line's content; its CR LF does not count.
    if ((in_size_line && byte != '\r') || (in_trailer && byte != '\r' && byte != '\n')) {
      if (++line_bytes_ > kMaxLineBytes) Fail();
    }
    if (status_ != Status::kNeedMore) break;

    switch (state_) {
      case State::kSize: {
        int digit = HexDigitValue(byte);
        if (digit >= 0) {
          if (size_ > (kMaxChunkSize - static_cast<std::uint64_t>(digit)) / 16) {
            Fail();
            break;
          }
          size_ = size_ * 16 + static_cast<std::uint64_t>(digit);
          has_digit_ = true;
          break;
        }
        if (!has_digit_) {
          Fail();
          break;
        }
        state_ = State::kSizeSpace;
        [[fallthrough]];  // the first byte after the digits
      }
      case State::kSizeSpace:
        if (byte == ';') {
          state_ = State::kExtension;
        } else if (byte == '\r') {
          state_ = State::kSizeLf;
        } else if (!IsBlank(byte)) {
          Fail();
        }
        break;
      case State::kExtension:
        if (byte == '\r') {
          state_ = State::kSizeLf;
        } else if (byte == '\n') {
          Fail();
        }
        break;
      case State::kSizeLf:
        if (byte != '\n') {
          Fail();
          break;
        }
        EndSizeLine();
        break;
      case State::kDataCr:
        if (byte != '\r') {
          Fail();
          break;
        }
        state_ = State::kDataLf;
        break;
      case State::kDataLf:
        if (byte != '\n') {
          Fail();
          break;
        }
        size_ = 0;
        has_digit_ = false;
        state_ = State::kSize;
        break;
      case State::kTrailerStart:
        if (byte == '\r') {
          state_ = State::kFinalLf;
        } else if (byte == '\n') {
          Fail();
        } else {
          state_ = State::kTrailerLine;
        }
        break;
      case State::kTrailerLine:
        if (byte == '\r') {
          state_ = State::kTrailerLf;
        } else if (byte == '\n') {
          Fail();
        }
        break;
      case State::kTrailerLf:
        if (byte != '\n') {
          Fail();
          break;
        }
        state_ = State::kTrailerStart;
        break;
      case State::kFinalLf:
        if (byte != '\n') {
          Fail();
          break;
        }
        status_ = Status::kDone;
        break;
      case State::kData: break;
    }
  }
  return Step{status_, at, at, 0};
}

std::size_t ChunkedDecoder::DecodeInPlace(char* data, std::size_t size, std::size_t& consumed) {
  std::size_t kept = 0;
  consumed = 0;
  while (consumed < size && status_ == Status::kNeedMore) {
    Step step = Next(data + consumed, size - consumed);
    if (step.data_size > 0) {
      std::memmove(data + kept, data + consumed + step.data_offset, step.data_size);
      kept += step.data_size;
    }
    consumed += step.consumed;
  }
  return kept;
}

}  // namespace ql::http
