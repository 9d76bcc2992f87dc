// The body of the answer under way, as its framing delimits it: data bytes
// into the host's buffer, a chunked body decoded where it was received, and
// the connection kept for the next request once the body is complete.
#include <climits>
#include <cstring>

#include "source/extended_source.h"

namespace ql::source {

int ExtendedSource::ReceiveData(char* out, std::uint32_t length) {
  if (!bodyOpen || framing.Done()) return 0;
  for (;;) {
    if (StopRequested()) {
      lastError = QL_ERR_CANCELLED;
      Close();
      return -1;
    }
    const std::int64_t limit = framing.RawLimit();
    std::int64_t want = length > INT_MAX ? INT_MAX : static_cast<std::int64_t>(length);
    if (limit < want) want = limit;
    const int ahead = limit < net::Connection::kBufferSize ? static_cast<int>(limit) : net::Connection::kBufferSize;
    int r = connection.Receive(out, static_cast<int>(want), ahead);
    if (r == 0 && framing.kind() == http::BodyFraming::Kind::kClose) {
      framing.EndAtClose();
      EndBody();
      return 0;
    }
    if (r <= 0) {
      // Cut before its end, or by the network: what is missing cannot come
      // on this connection any more.
      lastError = r == 0 ? QL_ERR_BODY_ENDED : SocketCause();
      Close();
      return -1;
    }
    std::size_t consumed = 0;
    std::size_t data = framing.Take(out, static_cast<std::size_t>(r), consumed);
    if (framing.Malformed()) {
      lastError = QL_ERR_BODY_ENDED;
      Close();
      return -1;
    }
    // Bytes after the end of the body answer nothing that was asked.
    if (consumed < static_cast<std::size_t>(r)) reusable = false;
    info.bytes += static_cast<std::int64_t>(data);
    if (framing.Done()) EndBody();
    if (data > 0) return static_cast<int>(data);
    if (!bodyOpen) return 0;
  }
}

int ExtendedSource::ReceiveStream(char* out, std::uint32_t length) {
  int got = ReceiveData(out, length);
  if (got <= 0) return got;
  if (openingStream && streamAt == static_cast<std::int64_t>(keptSize) && streamAt + got <= streamEnd) {
    std::memcpy(kept.get() + keptSize, out, static_cast<std::size_t>(got));
    keptSize += static_cast<std::uint32_t>(got);
  }
  streamAt += got;
  if (streamAt >= streamEnd) openingStream = false;
  return got;
}

void ExtendedSource::EndBody() {
  bodyOpen = false;
  if (!reusable || connection.BufferedSize() > 0) connection.Close();
}

}  // namespace ql::source
