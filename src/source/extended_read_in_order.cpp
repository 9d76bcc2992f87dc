// Reading a source without a length: in order, from one answer's body to its
// end, whatever frames it (chunked coding, or the close). Where the server
// honours ranges without naming a total, a read may start anywhere: the body
// is asked for from there, and a 416 says the position lies past the end.
#include "http/content_range.h"
#include "http/declared_length.h"
#include "http/status_table.h"
#include "source/extended_source.h"

namespace ql::source {
// A GET for the body from the position on: without a range from byte 0, with
// an open range elsewhere (only a source with ranges gets there), the
// validator with it so that another version is told apart.
int ExtendedSource::StartInOrderBody(RetryBudget& retries) {
  const std::int64_t start = targetPosition;
  if (start != 0 && (capability & QL_CAP_SEEK) == 0) {
    lastError = QL_ERR_CANNOT_SEEK;
    return 0;
  }
  Ask ask;
  ask.validate = !options.Has(QL_OPEN_NO_VALIDATION);
  if (start != 0) ask.first = start;
  for (;;) {
    if (ExchangeWithRetries(ask, retries) == 0) return 0;
    const int status = response->status;
    http::ContentRange range;
    const std::string value = status == 206 || status == 416 ? response->GetHeader("Content-Range") : std::string();
    const bool parsed = !value.empty() && http::ParseContentRange(value, range);
    if (status == 416 && ask.first >= 0) {
      Close();
      std::int64_t total = http::ContentRange::kTotalUnknown;
      http::ParseUnsatisfiedRange(value, total);
      return PastTheEnd(total);
    }
    if (status != 200 && status != 206) {
      lastError = http::RefusedStatusCode(status);
      NoteRefusedStatus(lastError, response.get());
      Close();
      return 0;
    }
    std::int64_t declared = -1;
    if (status == 206 && parsed) declared = range.total;
    if (status == 200) http::DeclaredLength(*response, declared);
    if (!ShowsOpenedVersion(declared < 0 ? -1 : declared)) {
      lastError = QL_ERR_CHANGED;
      Close();
      return 0;
    }
    const bool sentIfRange = ask.validate && ask.first >= 0 && !validator.empty();
    if (status == 200 && start != 0 && sentIfRange) {
      // A 200 of the version opened: the server would not judge the
      // validator, so the range goes once more without it.
      ReleaseBody();
      ask.validate = false;
      continue;
    }
    const bool startsElsewhere = status == 200 ? start != 0 : !value.empty() && (!parsed || range.first != start);
    if (startsElsewhere) {
      lastError = QL_ERR_CANNOT_SEEK;
      Close();
      return 0;
    }
    streamAt = start;
    positioned = true;
    bodyEnded = false;
    return 1;
  }
}

// The server's total, where its 416 names one, is the length from now on.
int ExtendedSource::PastTheEnd(std::int64_t total) {
  if (total != http::ContentRange::kTotalUnknown) {
    contentLength = total;
    capability = capability | QL_CAP_LENGTH;
    if (targetPosition > total) {
      lastError = QL_ERR_POSITION;
      return 0;
    }
  }
  return kPastTheEnd;
}

// Fills the block from the body, up to its end.
int ExtendedSource::ReadBodyInOrder(char* buffer, std::uint32_t length, std::uint32_t* count) {
  std::uint32_t total = 0;
  lastError = 0;
  while (total < length) {
    int got = ReceiveStream(buffer + total, length - total);
    if (got < 0) break;
    if (got == 0) {
      bodyEnded = true;
      break;
    }
    total += static_cast<std::uint32_t>(got);
  }
  *count = total;
  targetPosition = streamAt;
  position = streamAt;
  return lastError == 0 ? 1 : 0;
}

// The read that meets the body's end returns what it got, and every read
// after it nothing. A body cut short is asked for again from the first byte
// not delivered, while the budget lasts, where that byte can be asked for.
int ExtendedSource::ReadInOrder(char* buffer, std::uint32_t length, std::uint32_t* count, RetryBudget& retries) {
  if (bodyEnded && targetPosition == streamAt) {
    *count = 0;
    return 1;
  }
  std::uint32_t done = 0;
  // A read that fails before any of its body was received leaves the
  // host's count as it was.
  bool bodyReached = false;
  for (;;) {
    bool onConnection = positioned && bodyOpen && streamAt == targetPosition;
    if (!onConnection) {
      const int started = StartInOrderBody(retries);
      if (started == kPastTheEnd) {
        *count = done;
        bodyEnded = true;
        streamAt = targetPosition;
        position = targetPosition;
        return 1;
      }
      if (started == 0) {
        if (bodyReached) *count = done;
        position = -1;
        return 0;
      }
    }
    bodyReached = true;
    std::uint32_t got = 0;
    const int read = ReadBodyInOrder(buffer + done, length - done, &got);
    done += got;
    if (read == 1) {
      *count = done;
      if (bodyEnded) Close();
      return 1;
    }
    const int cause = lastError;
    positioned = false;
    const bool askable = targetPosition == 0 || (capability & QL_CAP_SEEK) != 0;
    if (cause == QL_ERR_CANCELLED || !askable || !IsTransientError(cause) || !retries.Take()) {
      *count = done;
      position = -1;
      lastError = cause;
      return 0;
    }
    if (WaitBeforeRetry(retries.Delay(std::string())) != 0) {
      *count = done;
      position = -1;
      return 0;
    }
  }
}

}  // namespace ql::source
