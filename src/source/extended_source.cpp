#include "source/extended_source.h"

namespace ql::source {

ExtendedSource::ExtendedSource() : socket(new net::EventSocket()), connection(*socket) {
  shareable = false;
  info.engine = 2;
}

ExtendedSource::ExtendedSource(const ExtendedOptions& classicSlot)
    : classicSlotOptions(classicSlot), socket(new net::EventSocket()), connection(*socket) {
  info.engine = 2;
}

ExtendedSource::~ExtendedSource() { Close(); }

int ExtendedSource::Open(const WideChar* text, const QL_OpenParams* params) {
  const int callerThreadError = platform::GetThreadError();
  const int opened = OpenEx(text, params, classicSlotOptions);
  if (opened == 0 && platform::GetThreadError() == QL_ERR_BAD_URL) platform::SetThreadError(callerThreadError);
  return opened;
}

void ExtendedSource::Close() {
  LeaveConnection();
  connection.Close();
  bodyOpen = false;
  positioned = false;
  openingStream = false;
}

namespace {

// How long a close may spend receiving the rest of a chunked answer so that
// its connection can serve the next source: the rest (at most
// kCloseDrainLimit bytes, normally the last chunk) is mostly on its way.
constexpr std::int32_t kCloseDrainMilliseconds = 1000;
constexpr std::int64_t kCloseDrainLimit = 65536;

}  // namespace

// Close is also how a failed call drops its connection (lastError set):
// then nothing is received, and a connection whose answer is not complete
// is simply closed. The host's close of a source that is in order leaves a
// short rest of an answer framed by its length to the next source of the
// origin, which drops it after sending its own request, so that neither
// waits a round trip for it; the rest of a chunked answer is received
// first. (The close's caller has its outcome already: lastError and the
// thread's error stay as they were.)
void ExtendedSource::LeaveConnection() {
  if (leaving || options.Has(QL_OPEN_NO_SHARED_CONNECTIONS) || connectionKey.empty() || !connection.IsOpen()) return;
  leaving = true;
  const std::int32_t keptError = lastError;
  const int threadError = platform::GetThreadError();
  std::int64_t rest = 0;
  if (bodyOpen && reusable && keptError == 0) {
    const std::uint32_t start = platform::TickCount();
    const std::int32_t limit = ReceiveTimeout() < kCloseDrainMilliseconds ? ReceiveTimeout() : kCloseDrainMilliseconds;
    const bool byLength = framing.kind() == http::BodyFraming::Kind::kLength;
    char scratch[4096];
    std::int64_t drained = 0;
    // What is here already is taken without a wait either way.
    while (bodyOpen && byLength && connection.BufferedSize() > 0 && ReceiveData(scratch, sizeof scratch) > 0) {
    }
    if (bodyOpen && byLength && framing.RawLimit() <= kCloseDrainLimit) rest = framing.RawLimit();
    while (bodyOpen && framing.kind() == http::BodyFraming::Kind::kChunked && drained <= kCloseDrainLimit) {
      const std::uint32_t elapsed = platform::TickCount() - start;
      if (elapsed >= static_cast<std::uint32_t>(limit)) break;
      connection.SetReceiveTimeout(limit - static_cast<std::int32_t>(elapsed));
      const int got = ReceiveData(scratch, sizeof scratch);
      if (got <= 0) break;
      drained += got;
    }
  }
  net::ConnectionPool::Kept kept;
  const bool idle = !bodyOpen ? !connection.HasUnaskedInput() : rest > 0;
  if (connection.IsOpen() && idle && connection.GiveUp(&kept, rest))
    net::SharedConnections().Leave(connectionKey, std::move(kept));
  lastError = keptError;
  platform::SetThreadError(threadError);
  leaving = false;
}

// Runs on another thread while a call may be blocked in a receive, a
// connect, a name look-up or a handshake: closing the socket ends each.
void ExtendedSource::Abort() {
  ++aborts;
  socket->Close();
}

// Without a length every position past 0 lies beyond the length the source
// knows, yet a host reading in order names the position it has reached: that
// one, and the one the next read starts at, stay allowed. Without ranges the
// same two are the only ones, and byte 0 where no connection is positioned.
//
// A source that honours ranges but gives no total may go anywhere: the
// server's 416 tells the read that a position lies past the end.
int ExtendedSource::SetPosition(std::int64_t newPosition) {
  lastError = 0;
  const bool reached = newPosition >= 0 && (newPosition == position || newPosition == targetPosition);
  const bool anywhere = (capability & QL_CAP_SEEK) != 0 && newPosition >= 0;
  if ((capability & QL_CAP_LENGTH) == 0 && (reached || anywhere)) {
    targetPosition = newPosition;
    return 1;
  }
  return MoveTo(newPosition);
}

int ExtendedSource::Read(char* buffer, std::uint32_t length, std::uint32_t* count, int toEnd) {
  const int started = StartRead(buffer, length, count);
  if (started != kReadOn) return started;
  RetryBudget retries(options.Has(QL_OPEN_NO_RETRIES) ? 0 : options.retries);
  abortsBefore = aborts;
  if ((capability & QL_CAP_LENGTH) == 0) return ReadInOrder(buffer, length, count, retries);
  if (targetPosition >= contentLength) {
    *count = 0;
    position = targetPosition;
    return 1;
  }
  return ReadBlock(buffer, length, count, toEnd, retries);
}

namespace {

// The classic download's cancel function, asked where a progress function
// would be told.
std::int32_t QL_CALL AskCancel(std::int64_t, std::int64_t, void* context) {
  return reinterpret_cast<QL_HostFunction>(context)();
}

}  // namespace

int ExtendedSource::DownloadFile(const QL_OpenParams* params, const WideChar* text, const WideChar* fileName,
                                 QL_HostFunction cancel) {
  return DownloadEx(params, text, fileName, classicSlotOptions, cancel != nullptr ? AskCancel : nullptr,
                    reinterpret_cast<void*>(cancel));
}

bool ExtendedSource::StopRequested() {
  QL_HostFunction stop = callback;
  if (stop != nullptr && stop() != 0) return true;
  if (progress == nullptr) return false;
  // The connection's position counts the bytes received for the download,
  // once its answer has begun; before that the blocks written so far do.
  std::int64_t done = positioned && streamAt > progressDone ? streamAt : progressDone;
  // The opening bytes count once received, though the blocks written lag behind them.
  if (done < progressReported) done = progressReported;
  progressReported = done;
  const std::int64_t total = (capability & QL_CAP_LENGTH) != 0 ? static_cast<std::int64_t>(contentLength) : -1;
  return progress(done, total, progressContext) != 0;
}

}  // namespace ql::source
