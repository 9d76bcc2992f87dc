#include "http/body_framing.h"

#include <cstring>
#include <limits>

#include "http/declared_length.h"
#include "http/text.h"

namespace ql::http {

BodyFraming BodyFraming::For(const HttpResponse& response, bool answersHead) {
  BodyFraming framing;
  const int status = response.status;
  if (answersHead || (status >= 100 && status < 200) || status == 204 || status == 304) return framing;
  std::string coding = response.GetHeader("Transfer-Encoding");
  ToLower(coding);
  Trim(coding);
  // chunked must be the last coding; any other coding hides where the body
  // ends, which then only the close can tell.
  const std::string last = "chunked";
  if (coding.size() >= last.size() && coding.compare(coding.size() - last.size(), last.size(), last) == 0 &&
      (coding.size() == last.size() || coding[coding.size() - last.size() - 1] == ',' ||
       IsWhiteSpace(coding[coding.size() - last.size() - 1]))) {
    framing.kind_ = Kind::kChunked;
  } else if (std::int64_t length = 0; coding.empty() && DeclaredLength(response, length)) {
    framing.kind_ = Kind::kLength;
    framing.remaining_ = length;
  } else {
    // No length to trust (none, one that is no number, two that disagree):
    // the body ends at the close, and the connection serves nothing after.
    framing.kind_ = Kind::kClose;
  }
  return framing;
}

bool BodyFraming::Done() const {
  switch (kind_) {
    case Kind::kNone: return true;
    case Kind::kLength: return remaining_ == 0;
    case Kind::kChunked: return chunks_.status() == ChunkedDecoder::Status::kDone;
    case Kind::kClose: return closed_;
  }
  return true;
}

std::int64_t BodyFraming::RawLimit() const {
  if (kind_ == Kind::kLength) return remaining_;
  if (Done()) return 0;
  return std::numeric_limits<std::int64_t>::max();
}

std::size_t BodyFraming::Take(char* data, std::size_t size, std::size_t& consumed) {
  switch (kind_) {
    case Kind::kNone: consumed = 0; return 0;
    case Kind::kLength: {
      std::size_t n = static_cast<std::uint64_t>(remaining_) < size ? static_cast<std::size_t>(remaining_) : size;
      remaining_ -= static_cast<std::int64_t>(n);
      consumed = n;
      return n;
    }
    case Kind::kChunked: return chunks_.DecodeInPlace(data, size, consumed);
    case Kind::kClose: consumed = closed_ ? 0 : size; return consumed;
  }
  consumed = 0;
  return 0;
}

}  // namespace ql::http
