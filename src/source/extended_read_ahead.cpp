// The next read-ahead window asked for before the current one runs dry.
// Asked only when the current window is the answer's last on a kept
// connection, framed by its length (so its end is known to the byte), and
// long: a window that long would not be drained on a jump away anyway, so
// the request sent ahead makes a jump cost no more than it did.
#include "http/status_table.h"
#include "source/extended_source.h"
#include "source/retry_policy.h"

namespace ql::source {
namespace {

// The window must be longer than what a jump away would drain; half of it
// left is early enough for the next answer to arrive before it runs dry,
// and late enough that a reader that stops soon after its start never
// asked for the next.
constexpr std::int64_t kShortestWindowAhead = 2 * 65536;

}  // namespace

void ExtendedSource::AskNextWindowAhead() {
  if (askedAhead || !readAheadWindow || !positioned || !bodyOpen || !reusable || openingStream) return;
  if (framing.kind() != http::BodyFraming::Kind::kLength) return;
  const std::int64_t window = streamEnd - windowFirst;
  const std::int64_t left = streamEnd - streamAt;
  const std::int64_t resourceEnd = static_cast<std::int64_t>(contentLength);
  if (window < kShortestWindowAhead || left > window / 2 || streamEnd >= resourceEnd) return;
  Ask next;
  next.validate = !options.Has(QL_OPEN_NO_VALIDATION);
  next.first = streamEnd;
  next.end = streamEnd + readAhead < resourceEnd ? streamEnd + readAhead : resourceEnd;
  std::string text;
  if (ComposeRequest(next, text) == 0) return;
  if (connection.SendAll(text.data(), static_cast<int>(text.size())) != 1) {
    // The body under way may still arrive whole; the connection is not
    // trusted with another request after it.
    reusable = false;
    return;
  }
  ++info.requests;
  const std::uint32_t limit = options.readAheadLimit;
  readAhead = readAhead > limit / 2 ? limit : readAhead * 2;
  asked = next;
  askedAhead = true;
}

int ExtendedSource::TakeAnswerAsked() {
  const Ask ask = asked;
  askedAhead = false;
  if (!connection.IsOpen()) return kAskAgain;
  if (ReceiveHead(true) == 0) {
    // The answer may still be on its way: the connection is no one's now.
    connection.Close();
    Close();
    // A stop or an abort ends the read; a connection the server ended
    // after the last answer is asked again on another.
    const bool stopped = lastError == QL_ERR_CANCELLED || lastError == platform::kWsaEintr || aborts != abortsBefore;
    return stopped ? 0 : kAskAgain;
  }
  if (RefusedByProxy() != 0) return 0;
  TakeHeadOf(ask);
  if (IsTransientStatus(response->status)) {
    ReleaseBody();
    return kAskAgain;
  }
  const bool sentIfRange = ask.validate && !validator.empty();
  const int verdict = CheckRangeAnswer(ask.first, ask.end, sentIfRange);
  if (verdict == 1) {
    windowFirst = ask.first;
    readAheadWindow = true;
    return 1;
  }
  if (verdict == kAskAgain) {
    ReleaseBody();
    return kAskAgain;
  }
  Close();
  return 0;
}

void ExtendedSource::DropAskedAhead() {
  if (!askedAhead) return;
  askedAhead = false;
  connection.Close();
  bodyOpen = false;
  positioned = false;
  openingStream = false;
}

}  // namespace ql::source
