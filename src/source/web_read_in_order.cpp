// Reading a source without a length: in order, from one answer's body to its
// end, whatever frames it (chunked coding, or the close).
#include "http/content_range.h"
#include "http/status_table.h"
#include "source/web_source.h"

namespace ql::source {

// A GET for the body from the position on: without a range from byte 0, with
// an open range elsewhere (only a source with ranges gets there).
int WebSource::StartInOrderBody(RetryBudget& retries) {
  const std::int64_t start = targetPosition;
  if (start != 0 && (capability & QL_CAP_SEEK) == 0) {
    lastError = QL_ERR_CANNOT_SEEK;
    return 0;
  }
  Ask ask;
  if (start != 0) ask.first = start;
  if (ExchangeWithRetries(ask, retries) == 0) return 0;
  const int status = response->status;
  if (status != 200 && status != 206) {
    lastError = http::StatusToError(status);
    if (lastError == 0) lastError = QL_ERR_STATUS_UNKNOWN;
    NoteRefusedStatus(lastError, response.get());
    ReleaseBody();
    return 0;
  }
  http::ContentRange range;
  std::string value = status == 206 ? response->GetHeader("Content-Range") : std::string();
  bool startsElsewhere =
      status == 200 ? start != 0 : !value.empty() && (!http::ParseContentRange(value, range) || range.first != start);
  if (startsElsewhere) {
    lastError = QL_ERR_CANNOT_SEEK;
    ReleaseBody();
    return 0;
  }
  position = start;
  positioned = true;
  bodyEnded = false;
  return 1;
}

// Fills the block from the body, up to its end.
int WebSource::ReadBodyInOrder(char* buffer, std::uint32_t length, std::uint32_t* count) {
  std::uint32_t total = 0;
  lastError = 0;
  while (total < length) {
    int got = ReceiveData(buffer + total, length - total);
    if (got < 0) break;
    if (got == 0) {
      bodyEnded = true;
      break;
    }
    total += static_cast<std::uint32_t>(got);
    position += got;
  }
  *count = total;
  targetPosition = position;
  return lastError == 0 ? 1 : 0;
}

// The read that meets the body's end returns what it got, and every read
// after it nothing. A body cut before anything of it was delivered is asked
// for again while the budget lasts.
int WebSource::ReadInOrder(char* buffer, std::uint32_t length, std::uint32_t* count, RetryBudget& retries) {
  if (bodyEnded && targetPosition == position) {
    *count = 0;
    return 1;
  }
  for (;;) {
    bool onConnection = positioned && bodyOpen && position == targetPosition;
    if (!onConnection && StartInOrderBody(retries) == 0) {
      *count = 0;
      return 0;
    }
    const std::int64_t start = position;
    if (ReadBodyInOrder(buffer, length, count) == 1) {
      if (bodyEnded) Close();
      return 1;
    }
    const int cause = lastError;
    positioned = false;
    // Nothing delivered, and the body can be asked for again from here.
    bool again = *count == 0 && (start == 0 || (capability & QL_CAP_SEEK) != 0) && IsTransientError(cause);
    if (!again || !retries.Take()) {
      position = -1;
      lastError = cause;
      return 0;
    }
    targetPosition = start;
    if (WaitBeforeRetry(retries.Delay(std::string())) != 0) return 0;
  }
}

}  // namespace ql::source
