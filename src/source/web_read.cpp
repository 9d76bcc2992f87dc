// Block reads of a source with a length: the kept first bytes, then the
// stream on the connection, then new requests, each asking for the block
// and, when the reads go on in order, for more beyond it.
#include <cstring>

#include "http/content_range.h"
#include "http/status_table.h"
#include "source/web_source.h"

namespace ql::source {
namespace {

// Where read-ahead starts again after a read elsewhere.
constexpr std::uint32_t kFirstReadAhead = 65536;
// A skip forward within the body under way this short is received and
// dropped rather than asked for anew.
constexpr std::int64_t kSkipLimit = 65536;

bool IsStrongTag(const std::string& tag) { return !tag.empty() && tag.compare(0, 2, "W/") != 0; }

}  // namespace

std::uint32_t WebSource::ServeKept(char* buffer, std::uint32_t length) {
  if (targetPosition >= static_cast<std::int64_t>(keptSize)) return 0;
  std::int64_t available = static_cast<std::int64_t>(keptSize) - targetPosition;
  std::uint32_t n = available < static_cast<std::int64_t>(length) ? static_cast<std::uint32_t>(available) : length;
  std::memcpy(buffer, kept.get() + targetPosition, n);
  targetPosition += n;
  return n;
}

bool WebSource::SkipTo(std::int64_t target) {
  if (!positioned || target <= position || target >= streamEnd || target - position > kSkipLimit) return false;
  char scratch[4096];
  while (position < target) {
    std::int64_t gap = target - position;
    int got = ReceiveData(
        scratch, gap < static_cast<std::int64_t>(sizeof scratch) ? static_cast<std::uint32_t>(gap) : sizeof scratch);
    if (got <= 0) {
      positioned = false;
      return false;
    }
    position += got;
  }
  return true;
}

// Where the request for the rest of a block ends: at the resource's end for a
// read to the end; beyond the block by the read-ahead when the read began
// where the last one ended, which doubles it for the next; at the block's
// end otherwise, and read-ahead starts small again.
std::int64_t WebSource::RequestEnd(std::int64_t blockStart, std::int64_t blockEnd, int toEnd) {
  if (toEnd) return contentLength;
  if (options.Has(QL_OPEN_NO_READ_AHEAD) || (capability & QL_CAP_SEEK) == 0) return blockEnd;
  const std::uint32_t limit = options.readAheadLimit;
  if (blockStart != lastReadEnd) {
    readAhead = kFirstReadAhead < limit ? kFirstReadAhead : limit;
    return blockEnd;
  }
  const std::int64_t end = blockEnd + readAhead;
  readAhead = readAhead > limit / 2 ? limit : readAhead * 2;
  return end < contentLength ? end : static_cast<std::int64_t>(contentLength);
}

int WebSource::ReadBlock(char* buffer, std::uint32_t length, std::uint32_t* count, int toEnd, RetryBudget& retries) {
  const std::int64_t left = contentLength - targetPosition;
  const std::uint32_t n = left < static_cast<std::int64_t>(length) ? static_cast<std::uint32_t>(left) : length;
  const std::int64_t blockStart = targetPosition;
  std::uint32_t done = ServeKept(buffer, n);
  // A stream left by an earlier read may have been cut while the host was
  // away: asking again for it is no retry.
  bool streamOfEarlierRead = true;
  int failure = 0;
  while (done < n) {
    bool onStream = positioned && position == targetPosition && position < streamEnd;
    if (!onStream && !SkipTo(targetPosition)) {
      streamOfEarlierRead = false;
      if (RequestRange(targetPosition, RequestEnd(blockStart, blockStart + n, toEnd), retries) == 0) {
        failure = lastError;
        break;
      }
    }
    std::int64_t inStream = streamEnd - position;
    std::uint32_t want =
        inStream < static_cast<std::int64_t>(n - done) ? static_cast<std::uint32_t>(inStream) : n - done;
    int got = ReceiveData(buffer + done, want);
    if (got > 0) {
      done += static_cast<std::uint32_t>(got);
      position += got;
      targetPosition = position;
      if (position >= streamEnd) positioned = false;
      continue;
    }
    const int cause = got == 0 ? QL_ERR_BODY_ENDED : static_cast<int>(lastError);
    Close();
    if (cause == QL_ERR_CANCELLED || cause == platform::kWsaEintr) {
      failure = cause;
      break;
    }
    if (streamOfEarlierRead) {
      streamOfEarlierRead = false;
      continue;
    }
    if (!IsTransientError(cause) || !retries.Take()) {
      failure = cause;
      break;
    }
    if (WaitBeforeRetry(retries.Delay(std::string())) != 0) {
      failure = lastError;
      break;
    }
  }
  *count = done;
  if (failure != 0) {
    lastError = failure;
    position = -1;
    return 0;
  }
  lastReadEnd = targetPosition;
  lastError = 0;
  return 1;
}

int WebSource::RequestRange(std::int64_t first, std::int64_t end, RetryBudget& retries) {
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
  if (ExchangeWithRetries(ask, retries) == 0) return 0;
  if (CheckRangeAnswer(first, end) == 1) return 1;
  ReleaseBody();
  return 0;
}

// The answer must carry the version of the resource this source knows, and
// exactly the bytes asked for: a 200 to a request with If-Range says the
// resource changed; a 206 naming another range carries bytes from elsewhere.
int WebSource::CheckRangeAnswer(std::int64_t first, std::int64_t end) {
  const int status = response->status;
  const bool validating = !options.Has(QL_OPEN_NO_VALIDATION);
  const std::string tag = response->GetHeader("ETag");
  if (validating && !strongTag.empty() && IsStrongTag(tag) && tag != strongTag) {
    lastError = QL_ERR_CHANGED;
    return 0;
  }
  if (status == 206) {
    std::string value = response->GetHeader("Content-Range");
    if (!value.empty()) {
      http::ContentRange range;
      bool totalAgrees = false;
      if (http::ParseContentRange(value, range))
        totalAgrees = range.total == http::ContentRange::kTotalUnknown || range.total == contentLength;
      if (!totalAgrees || range.first != first || range.last != end - 1) {
        lastError = QL_ERR_CANNOT_SEEK;
        return 0;
      }
    }
    position = first;
    streamEnd = end;
    positioned = true;
    return 1;
  }
  if (status == 200) {
    if (validating && !validator.empty() && (capability & QL_CAP_SEEK) != 0) {
      lastError = QL_ERR_CHANGED;
      return 0;
    }
    // The whole resource from byte 0: the block only where it starts there.
    if (first != 0) {
      lastError = QL_ERR_CANNOT_SEEK;
      return 0;
    }
    position = 0;
    streamEnd = contentLength;
    positioned = true;
    return 1;
  }
  lastError = http::StatusToError(status);
  if (lastError == 0) lastError = QL_ERR_STATUS_UNKNOWN;
  NoteRefusedStatus(lastError, response.get());
  return 0;
}

}  // namespace ql::source
