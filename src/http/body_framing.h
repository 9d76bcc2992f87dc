// How the body of one response ends on a connection that may carry the next
// response after it, and where its data bytes lie among the bytes received.
// A body is framed by its Content-Length, by chunked coding (decoded in
// place), or, failing both, by the close of the connection; the answer to a
// HEAD and the statuses 1xx, 204 and 304 have none.
#pragma once

#include <cstddef>
#include <cstdint>

#include "http/chunked_decoder.h"
#include "http/http_response.h"

namespace ql::http {

class BodyFraming {
 public:
  enum class Kind { kNone, kLength, kChunked, kClose };

  BodyFraming() = default;
  static BodyFraming For(const HttpResponse& response, bool answersHead);

  Kind kind() const { return kind_; }
  // No more bytes belong to the body.
  bool Done() const;
  // The chunked coding was broken: where the body ends cannot be known.
  bool Malformed() const { return chunks_.status() == ChunkedDecoder::Status::kMalformed; }
  // How many more received bytes may belong to the body: exact for a
  // length, unbounded otherwise (the caller reads no further than it needs).
  std::int64_t RawLimit() const;

  // Takes data[0, size) as received bytes of the body: its data bytes are
  // moved to the front and counted in the result; consumed tells how many of
  // the received bytes belonged to the body (those after it are the next
  // response's, or bytes nobody asked for).
  std::size_t Take(char* data, std::size_t size, std::size_t& consumed);
  // The connection closed: the end of a body framed by the close.
  void EndAtClose() { closed_ = true; }

 private:
  Kind kind_ = Kind::kNone;
  std::int64_t remaining_ = 0;
  ChunkedDecoder chunks_;
  bool closed_ = false;
};

}  // namespace ql::http
