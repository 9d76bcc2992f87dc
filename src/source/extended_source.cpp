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
  connection.Close();
  bodyOpen = false;
  positioned = false;
  openingStream = false;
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
