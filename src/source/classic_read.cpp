// Reading: serve the block from the open connection when it lies in the
// range last asked for, otherwise one GET for the block (or for the rest of
// the resource) on a new connection, body straight into the host's buffer.
#include <climits>

#include "http/content_range.h"
#include "http/partial_answer.h"
#include "http/status_table.h"
#include "source/classic_source.h"

namespace ql::source {

// Without ranges the source can only go on from where it is: the position
// the connection has reached, or the one the next read starts at (0 after
// opening). Asked for either, the read goes on in order.
int ClassicSource::SetPosition(std::int64_t newPosition) {
  lastError = 0;
  return MoveTo(newPosition);
}

// The block length lowered to what is left of the resource; never more than
// the host asked for, never below 0, whatever length the server claimed.
std::uint32_t ClassicSource::Remaining(std::uint32_t length) const {
  std::int64_t left = contentLength - position;
  if (left <= 0) return 0;
  return left < static_cast<std::int64_t>(length) ? static_cast<std::uint32_t>(left) : length;
}

int ClassicSource::Read(char* buffer, std::uint32_t length, std::uint32_t* count, int toEnd) {
  const int started = StartRead(buffer, length, count);
  if (started != kReadOn) return started;
  // Without a length there is no block to ask for, and no end to report.
  if ((capability & QL_CAP_LENGTH) == 0) {
    lastError = QL_ERR_LENGTH_UNKNOWN;
    return 0;
  }
  if (targetPosition >= contentLength) {
    *count = 0;
    return 1;
  }

  const std::int64_t start = targetPosition;
  // Differences, not sums: a block near the largest position must not overflow.
  bool inRange = rangeEnd - targetPosition >= static_cast<std::int64_t>(length) || rangeEnd == contentLength;
  if (socketMade && positioned && position == targetPosition && inRange) {
    std::uint32_t n = Remaining(length);
    if (ReceiveBody(buffer, n, count) == 1 && *count == n) {
      if (position == contentLength) Close();
      return 1;
    }
    if (lastError == QL_ERR_CANCELLED) return 0;
    // Cut short: ask once more for the whole block on a new connection.
    targetPosition = start;
  }
  return ReadNewRequest(buffer, length, count, toEnd);
}

int ClassicSource::ReadNewRequest(char* buffer, std::uint32_t length, std::uint32_t* count, int toEnd) {
  StartRequest();
  std::int64_t end = contentLength;
  if (!toEnd && static_cast<std::int64_t>(length) < contentLength - targetPosition) end = targetPosition + length;
  rangeStart = targetPosition;
  rangeEnd = end;
  if (targetPosition == 0 && end == contentLength) {
    // The whole resource: no range header.
  } else if (capability & QL_CAP_SEEK) {
    request->SetRange(targetPosition, end - 1);
  } else if (targetPosition != 0) {
    lastError = QL_ERR_CANNOT_SEEK;
    return 0;
  } else {
    // Without a range the server sends everything, so the connection serves
    // reads in order to the end.
    rangeEnd = contentLength;
  }
  request->SetMethod("GET", path.c_str());

  positioned = false;
  if (SendComposed() == 0) return 0;
  if (ReceiveHead(true) == 0) {
    lastError = platform::SocketError();
    return 0;
  }
  int status = response->status;
  if (status != 200 && status != 206) {
    lastError = http::StatusToError(status);
    NoteRefusedStatus(lastError, response.get());
    return 0;
  }
  // From here on the request's own start counts, not targetPosition: the
  // callback polled while the head arrived may have moved the target.
  // A 200 carries the resource from byte 0, which is only the block asked
  // for when the block starts there. A 206 that names another range than
  // the one asked for carries bytes from elsewhere: none of them may reach
  // the host as this block.
  if ((status == 200 && rangeStart != 0) || (status == 206 && !PartialAnswerFits())) {
    lastError = QL_ERR_CANNOT_SEEK;
    Close();
    return 0;
  }

  position = rangeStart;
  positioned = true;
  std::uint32_t n = Remaining(length);
  // A block cut on the open connection arrives here with the cut's cause in
  // lastError; a retry that delivers the block keeps reporting that cause,
  // as hosts see it. Cleared meanwhile so that a body that merely ends early
  // (no socket error) is told apart below.
  std::int32_t earlier = lastError;
  lastError = 0;
  if (ReceiveBody(buffer, n, count) == 0 || *count != n) {
    if (lastError == 0) lastError = QL_ERR_BODY_ENDED;
    return 0;
  }
  lastError = earlier;
  if (position == contentLength) Close();
  return 1;
}

// Without Content-Range the 206 is taken at its word. With it, it must start
// where the request did, give the length the HEAD gave (a "*" total says
// nothing against it) and end where the request did: a request never asks
// past the known end, so ending early could only mean a resource that
// shrank, whose bytes are not the ones this source knows.
bool ClassicSource::PartialAnswerFits() const {
  return http::PartialAnswerIs(response->GetHeader("Content-Range"), rangeStart, rangeEnd - 1, contentLength);
}

int ClassicSource::ReceiveBody(char* buffer, std::uint32_t length, std::uint32_t* count) {
  std::uint32_t total = 0;
  while (total < length) {
    if (StopRequested()) {
      lastError = QL_ERR_CANCELLED;
      return 0;
    }
    std::uint32_t want = length - total;
    int r = socket->Recv(buffer + total, want > INT_MAX ? INT_MAX : static_cast<int>(want), 0);
    if (r == 0) break;
    if (r == platform::kSocketError) {
      lastError = platform::SocketError();
      socket->Close();
      position = -1;
      positioned = false;
      break;
    }
    total += static_cast<std::uint32_t>(r);
    position += r;
    info.bytes += r;
  }
  *count = total;
  targetPosition = position;
  return total > 0 ? 1 : 0;
}

}  // namespace ql::source
