#include "source/web_source.h"

namespace ql::source {

WebSource::WebSource() : socket(new net::EventSocket()), connection(*socket) { shareable = false; }

WebSource::~WebSource() { Close(); }

// The classic slot keeps the classic rule: a URL that cannot be opened leaves
// the thread's value as the caller had it.
int WebSource::Open(const WideChar* text, const QL_OpenParams* params) {
  const int callerThreadError = platform::GetThreadError();
  const int opened = OpenEx(text, params, WebOptions());
  if (opened == 0 && lastError == QL_ERR_BAD_URL) platform::SetThreadError(callerThreadError);
  return opened;
}

void WebSource::Close() {
  connection.Close();
  bodyOpen = false;
  positioned = false;
}

// Runs on another thread while a call may be blocked in a receive, a
// connect, a name look-up or a handshake: closing the socket ends each.
void WebSource::Abort() {
  ++aborts;
  socket->Close();
}

int WebSource::GetCapability(std::int32_t* out) {
  *out = capability;
  return 1;
}

int WebSource::GetContentLength(std::int64_t* out) {
  *out = contentLength;
  return 1;
}

int WebSource::GetCurrentPosition(std::int64_t* out) {
  *out = position;
  return 1;
}

// Without a length every position past 0 lies beyond the length the source
// knows, yet a host reading in order names the position it has reached: that
// one, and the one the next read starts at, stay allowed. Without ranges the
// same two are the only ones, and byte 0 where no connection is positioned.
int WebSource::SetPosition(std::int64_t newPosition) {
  lastError = 0;
  const bool reached = newPosition >= 0 && (newPosition == position || newPosition == targetPosition);
  if ((capability & QL_CAP_LENGTH) == 0 && reached) {
    targetPosition = newPosition;
    return 1;
  }
  if (newPosition > contentLength || newPosition < 0) {
    lastError = QL_ERR_POSITION;
    return 0;
  }
  const bool fromTheStart = newPosition == 0 && position < 0;
  if ((capability & QL_CAP_SEEK) == 0 && !reached && !fromTheStart) {
    lastError = QL_ERR_CANNOT_SEEK;
    return 0;
  }
  targetPosition = newPosition;
  return 1;
}

int WebSource::ReadEx(std::int64_t newPosition, char* buffer, std::uint32_t length, std::uint32_t* count, int toEnd) {
  if (SetPosition(newPosition) == 0) return 0;
  return Read(buffer, length, count, toEnd);
}

int WebSource::Read(char* buffer, std::uint32_t length, std::uint32_t* count, int toEnd) {
  if (buffer == nullptr) {
    lastError = QL_ERR_NULL_BUFFER;
    return 0;
  }
  lastError = 0;
  // Nothing to deliver needs neither a position nor a length.
  if (length == 0) {
    *count = 0;
    return 1;
  }
  if (targetPosition < 0) {
    lastError = QL_ERR_CANNOT_SEEK;
    return 0;
  }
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

int WebSource::DownloadFile(const QL_OpenParams* params, const WideChar* text, const WideChar* fileName,
                            QL_HostFunction cancel) {
  return DownloadEx(params, text, fileName, WebOptions(), cancel != nullptr ? AskCancel : nullptr,
                    reinterpret_cast<void*>(cancel));
}

std::int32_t WebSource::ReceiveTimeout() const {
  std::int32_t milliseconds = timeout;
  return milliseconds > 0 ? milliseconds : 2500;
}

bool WebSource::StopRequested() {
  QL_HostFunction stop = callback;
  if (stop != nullptr && stop() != 0) return true;
  if (progress == nullptr) return false;
  // The connection's position counts the bytes received for the download,
  // once its answer has begun; before that the blocks written so far do.
  std::int64_t done = positioned && position > progressDone ? static_cast<std::int64_t>(position) : progressDone;
  // The opening bytes count once received, though the blocks written lag behind them.
  if (done < progressReported) done = progressReported;
  progressReported = done;
  const std::int64_t total = (capability & QL_CAP_LENGTH) != 0 ? static_cast<std::int64_t>(contentLength) : -1;
  return progress(done, total, progressContext) != 0;
}

}  // namespace ql::source
