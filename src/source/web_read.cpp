// Reading an extended source: the opening answer's bytes first, then the
// classic block reads; a source without a length is read in order from one
// connection to the end of its body.
#include <climits>
#include <cstring>

#include "http/content_range.h"
#include "http/status_table.h"
#include "http/text.h"
#include "net/connector.h"
#include "source/web_source.h"

namespace ql::source {

int WebSource::Read(char* buffer, std::uint32_t length, std::uint32_t* count, int toEnd) {
  // A missing buffer, an empty block or a lost position: as any source.
  if (buffer == nullptr || length == 0 || targetPosition < 0) return HttpSource::Read(buffer, length, count, toEnd);
  lastError = 0;
  if ((capability & QL_CAP_LENGTH) == 0) return ReadInOrder(buffer, length, count);

  const std::int64_t keptEnd = static_cast<std::int64_t>(kept.size()) < contentLength
                                   ? static_cast<std::int64_t>(kept.size())
                                   : static_cast<std::int64_t>(contentLength);
  if (targetPosition >= keptEnd) return HttpSource::Read(buffer, length, count, toEnd);
  std::int64_t available = keptEnd - targetPosition;
  std::uint32_t n = available < static_cast<std::int64_t>(length) ? static_cast<std::uint32_t>(available) : length;
  std::memcpy(buffer, kept.data() + targetPosition, n);
  targetPosition += n;
  if (n == length || targetPosition >= contentLength) {
    *count = n;
    return 1;
  }
  // The rest of the block lies beyond the kept bytes.
  std::uint32_t more = 0;
  int result = HttpSource::Read(buffer + n, length - n, &more, toEnd);
  *count = n + more;
  return result;
}

// A GET for the body from the position on: without a range from byte 0, with
// an open range elsewhere (only a source with ranges gets there).
int WebSource::StartInOrderBody() {
  const std::int64_t start = targetPosition;
  if (start != 0 && (capability & QL_CAP_SEEK) == 0) {
    lastError = QL_ERR_CANNOT_SEEK;
    return 0;
  }
  StartRequest();
  if (start != 0) request->SetRange(start, -1);
  request->SetMethod("GET", path.c_str());
  positioned = false;
  if (SendComposed() == 0) return 0;
  if (ReceiveHead(true) == 0) {
    lastError = platform::SocketError();
    return 0;
  }
  const int status = response->status;
  if (status != 200 && status != 206) {
    lastError = http::StatusToError(status);
    if (lastError == 0) lastError = QL_ERR_STATUS_UNKNOWN;
    Close();
    return 0;
  }
  http::ContentRange range;
  std::string value = status == 206 ? response->GetHeader("Content-Range") : std::string();
  bool startsElsewhere =
      status == 200 ? start != 0 : !value.empty() && (!http::ParseContentRange(value, range) || range.first != start);
  if (startsElsewhere) {
    lastError = QL_ERR_CANNOT_SEEK;
    Close();
    return 0;
  }
  position = start;
  positioned = true;
  bodyEnded = false;
  FrameInOrderBody();
  return 1;
}

void WebSource::FrameInOrderBody() {
  std::string coding = response->GetHeader("Transfer-Encoding");
  http::ToLower(coding);
  chunks.reset(coding == "chunked" ? new http::ChunkedDecoder() : nullptr);
}

// Each receive lands in the host's buffer and is decoded there: the data
// bytes of a slice never outnumber its bytes, so nothing is written beyond
// what the host gave.
int WebSource::ReceiveChunkedBody(char* buffer, std::uint32_t length, std::uint32_t* count) {
  std::uint32_t total = 0;
  while (total < length && chunks->status() == http::ChunkedDecoder::Status::kNeedMore) {
    if (StopRequested()) {
      lastError = QL_ERR_CANCELLED;
      break;
    }
    std::uint32_t room = length - total;
    int r = socket->Recv(buffer + total, room > INT_MAX ? INT_MAX : static_cast<int>(room), 0);
    std::size_t consumed = 0;
    std::size_t data = r > 0 ? chunks->DecodeInPlace(buffer + total, static_cast<std::size_t>(r), consumed) : 0;
    if (r <= 0 || chunks->status() == http::ChunkedDecoder::Status::kMalformed) {
      // Cut before the last chunk, or framed wrongly: the rest of the body
      // cannot be told from what follows it.
      lastError = r < 0 ? platform::SocketError() : QL_ERR_BODY_ENDED;
      socket->Close();
      position = -1;
      positioned = false;
      break;
    }
    total += static_cast<std::uint32_t>(data);
    position += static_cast<std::int64_t>(data);
    info.bytes += static_cast<std::int64_t>(data);
  }
  *count = total;
  targetPosition = position;
  return total > 0 ? 1 : 0;
}

// Fills the block from the body; the read that meets the body's end returns
// what it got, and every read after it nothing.
int WebSource::ReadInOrder(char* buffer, std::uint32_t length, std::uint32_t* count) {
  if (bodyEnded && targetPosition == position) {
    *count = 0;
    return 1;
  }
  bool onConnection = socketMade && positioned && position == targetPosition;
  if (!onConnection && StartInOrderBody() == 0) {
    *count = 0;
    return 0;
  }
  if (chunks) {
    ReceiveChunkedBody(buffer, length, count);
  } else {
    ReceiveBody(buffer, length, count);
  }
  if (lastError != 0) return 0;
  bool lastChunkRead = chunks && chunks->status() == http::ChunkedDecoder::Status::kDone;
  if (*count < length || lastChunkRead) {
    bodyEnded = true;
    socket->Close();
  }
  return 1;
}

int WebSource::ConnectSocket() {
  int result = net::ConnectToHost(*socket, current.host, current.port, options.connectTimeout);
  if (result != 0) platform::SetThreadError(result);
  return result;
}

bool WebSource::PollStop() {
  if (progress == nullptr) return false;
  // The connection's position counts the bytes received for the download,
  // once its answer has begun; before that the blocks written so far do.
  std::int64_t done = positioned && position > progressDone ? static_cast<std::int64_t>(position) : progressDone;
  return progress(done, progressTotal, progressContext) != 0;
}

}  // namespace ql::source
