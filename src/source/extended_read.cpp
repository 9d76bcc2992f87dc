// Block reads of a source with a length: the kept first bytes, then the
// stream on the connection, then new requests, each asking for the block
// and, when the reads go on in order, for more beyond it.
#include <cstring>

#include "http/content_range.h"
#include "http/partial_answer.h"
#include "http/declared_length.h"
#include "http/status_table.h"
#include "source/extended_source.h"

namespace ql::source {
namespace {

// Where read-ahead starts again after a read elsewhere.
constexpr std::uint32_t kFirstReadAhead = 65536;
// A skip forward within the body under way this short is received and
// dropped rather than asked for anew.
constexpr std::int64_t kSkipLimit = 65536;
// A run in order this long (the opening answer and one window) is a reader
// going through the resource.
constexpr std::int64_t kRunToTheEnd = 128 << 10;

}  // namespace

std::uint32_t ExtendedSource::ServeKept(char* buffer, std::uint32_t length) {
  if (targetPosition >= static_cast<std::int64_t>(keptSize)) return 0;
  std::int64_t available = static_cast<std::int64_t>(keptSize) - targetPosition;
  std::uint32_t n = available < static_cast<std::int64_t>(length) ? static_cast<std::uint32_t>(available) : length;
  std::memcpy(buffer, kept.get() + targetPosition, n);
  targetPosition += n;
  return n;
}

bool ExtendedSource::SkipTo(std::int64_t target) {
  if (!positioned || target <= streamAt || target >= streamEnd || target - streamAt > kSkipLimit) return false;
  char scratch[4096];
  while (streamAt < target) {
    std::int64_t gap = target - streamAt;
    int got = ReceiveStream(
        scratch, gap < static_cast<std::int64_t>(sizeof scratch) ? static_cast<std::uint32_t>(gap) : sizeof scratch);
    if (got <= 0) {
      positioned = false;
      return false;
    }
  }
  return true;
}

// Where the request for the rest of a block ends: at the resource's end for a
// read to the end; beyond the block by the read-ahead when the read began
// where the last one ended, which doubles it for the next; otherwise as far
// as the reader's recent runs in order went from where they began (the
// block alone for a reader that jumps at every read), and read-ahead starts
// small again.
//
// Without a limit named, a run in order that has outgrown the first windows
// and every recent run asks for the rest of the resource: it then streams as
// one GET would carry it, and no window's end makes the reader wait a round
// trip for the next. A jump away ends that answer with its connection, as it
// ends any window whose rest is long.
std::int64_t ExtendedSource::RequestEnd(std::int64_t blockStart, std::int64_t blockEnd, int toEnd) {
  if (toEnd) return contentLength;
  if (options.Has(QL_OPEN_NO_READ_AHEAD) || (capability & QL_CAP_SEEK) == 0) return blockEnd;
  const std::uint32_t limit = options.readAheadLimit;
  // Lengths are measured against what is left, so a resource that ends near
  // 2^63 - 1 never makes a sum overflow.
  const std::int64_t length = contentLength;
  if (blockStart != lastReadEnd) {
    readAhead = kFirstReadAhead < limit ? kFirstReadAhead : limit;
    std::int64_t run = runs.Longest();
    if (run > static_cast<std::int64_t>(readAhead)) run = readAhead;
    if (run > length - blockStart) run = length - blockStart;
    return run > blockEnd - blockStart ? blockStart + run : blockEnd;
  }
  const std::int64_t run = blockStart - runStart;
  if (options.readAheadToEnd && run >= kRunToTheEnd && run >= runs.Longest()) return length;
  const std::int64_t beyond = length - blockEnd < static_cast<std::int64_t>(readAhead) ? length - blockEnd : readAhead;
  readAhead = readAhead > limit / 2 ? limit : readAhead * 2;
  return blockEnd + beyond;
}

int ExtendedSource::ReadBlock(char* buffer, std::uint32_t length, std::uint32_t* count, int toEnd,
                              RetryBudget& retries) {
  const std::int64_t left = contentLength - targetPosition;
  const std::uint32_t n = left < static_cast<std::int64_t>(length) ? static_cast<std::uint32_t>(left) : length;
  const std::int64_t blockStart = targetPosition;
  if (blockStart != lastReadEnd) {
    if (lastReadEnd > runStart) runs.Note(lastReadEnd - runStart);
    runStart = blockStart;
  }
  std::uint32_t done = ServeKept(buffer, n);
  int failure = 0;
  // A read that fails before any of its body was received (the answer
  // refused, no connection) leaves the host's count as it was.
  bool bodyReached = done > 0;
  while (done < n) {
    const bool onStream = positioned && streamAt == targetPosition && streamAt < streamEnd;
    if (!onStream && !SkipTo(targetPosition)) {
      if (RequestRange(targetPosition, RequestEnd(blockStart, blockStart + n, toEnd), retries) == 0) {
        failure = lastError;
        break;
      }
    }
    std::int64_t inStream = streamEnd - streamAt;
    std::uint32_t want =
        inStream < static_cast<std::int64_t>(n - done) ? static_cast<std::uint32_t>(inStream) : n - done;
    bodyReached = true;
    int got = ReceiveStream(buffer + done, want);
    if (got > 0) {
      done += static_cast<std::uint32_t>(got);
      targetPosition = streamAt;
      if (streamAt >= streamEnd) positioned = false;
      continue;
    }
    // A stream cut, whether this read asked for it or an earlier one left
    // it, is asked for again only as a retry, and only where the server can
    // be asked for the missing bytes alone.
    const int cause = got == 0 ? QL_ERR_BODY_ENDED : static_cast<int>(lastError);
    Close();
    const bool askable = (capability & QL_CAP_SEEK) != 0 || targetPosition == 0;
    if (!askable || !IsTransientError(cause) || !retries.Take()) {
      failure = cause;
      break;
    }
    if (WaitBeforeRetry(retries.Delay(std::string())) != 0) {
      failure = lastError;
      break;
    }
  }
  if (failure != 0) {
    if (bodyReached) *count = done;
    lastError = failure;
    // An answer refused before its body leaves the position where the
    // reads reached; after a transport error it is unknown.
    if (bodyReached || failure > 0 || failure == QL_ERR_BODY_ENDED) position = -1;
    return 0;
  }
  *count = done;
  lastReadEnd = targetPosition;
  position = targetPosition;
  lastError = 0;
  return 1;
}

// A refused answer never leaves its connection for the next request: what
// follows on it belongs to an exchange this source no longer trusts.
int ExtendedSource::RequestRange(std::int64_t first, std::int64_t end, RetryBudget& retries) {
  Ask ask;
  ask.validate = !options.Has(QL_OPEN_NO_VALIDATION);
  if ((capability & QL_CAP_SEEK) != 0) {
    ask.first = first;
    ask.end = end;
  } else if (first != 0) {
    // Without ranges only the start can be asked for again.
    lastError = QL_ERR_CANNOT_SEEK;
    return 0;
  }
  for (;;) {
    if (ExchangeWithRetries(ask, retries) == 0) return 0;
    const bool sentIfRange = ask.validate && ask.first >= 0 && !validator.empty();
    const int verdict = CheckRangeAnswer(first, end, sentIfRange);
    if (verdict == 1) return 1;
    if (verdict != kAskAgain) {
      Close();
      return 0;
    }
    ReleaseBody();
    ask.validate = false;
  }
}

bool ExtendedSource::ShowsOpenedVersion(std::int64_t declaredLength) const {
  if (options.Has(QL_OPEN_NO_VALIDATION)) return true;
  http::ResourceVersion known = opened;
  known.length = (capability & QL_CAP_LENGTH) != 0 ? static_cast<std::int64_t>(contentLength) : -1;
  return http::SameVersion(known, http::VersionShown(*response, declaredLength));
}

// The answer must carry the version of the resource this source opened, and
// exactly the bytes asked for: a 206 naming another range carries bytes from
// elsewhere, and a 200 is the resource from byte 0.
int ExtendedSource::CheckRangeAnswer(std::int64_t first, std::int64_t end, bool sentIfRange) {
  const int status = response->status;
  if (status == 206) {
    // Another total is another version before it is another range.
    const std::string value = response->GetHeader("Content-Range");
    http::ContentRange range;
    const bool parsed = !value.empty() && http::ParseContentRange(value, range);
    const bool totalGiven = parsed && range.total != http::ContentRange::kTotalUnknown;
    if ((value.empty() || parsed) && !ShowsOpenedVersion(totalGiven ? range.total : -1)) {
      lastError = QL_ERR_CHANGED;
      return 0;
    }
    if (!http::PartialAnswerIs(value, first, end - 1, contentLength)) {
      lastError = QL_ERR_CANNOT_SEEK;
      return 0;
    }
    streamAt = first;
    streamEnd = end;
    positioned = true;
    return 1;
  }
  if (status == 200) {
    std::int64_t declared = -1;
    http::DeclaredLength(*response, declared);
    if (!ShowsOpenedVersion(declared)) {
      lastError = QL_ERR_CHANGED;
      return 0;
    }
    // The whole resource from byte 0: the block only where it starts there.
    if (first != 0) {
      // The server judged the If-Range against a version it still serves:
      // the range is asked for once more without it.
      if (sentIfRange) return kAskAgain;
      lastError = QL_ERR_CANNOT_SEEK;
      return 0;
    }
    streamAt = 0;
    streamEnd = contentLength;
    positioned = true;
    return 1;
  }
  lastError = http::RefusedStatusCode(status);
  NoteRefusedStatus(lastError, response.get());
  return 0;
}

}  // namespace ql::source
