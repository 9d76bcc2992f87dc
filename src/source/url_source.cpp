/*
 * Implements what all sources share: access to plain state, the noting of failure details, and the
 * checks a concrete source makes before it reads. MoveTo only records targetPosition, and
 * StartRead refuses a read while that is negative. Nothing here sends anything itself; ReadEx
 * reaches the derived class through SetPosition and Read.
 */
#include "source/url_source.h"

#include "http/status_line.h"
#include "http/status_table.h"

namespace ql::source {

int UrlSource::SetTimeout(std::int32_t milliseconds) {
  timeout = milliseconds;
  return 1;
}

int UrlSource::GetTimeout(std::int32_t* out) {
  *out = timeout;
  return 1;
}

int UrlSource::SetCallBack(QL_HostFunction function) {
  callback = function;
  return 1;
}

int UrlSource::GetLastError() { return lastError; }

WideChar* UrlSource::GetUrl(WideChar* buffer, int capacity) {
  for (int i = 0; i < capacity; ++i) buffer[i] = 0;
  // With capacity 4, abcdef becomes abc; the zero fill above supplies the terminator.
  for (int i = 0; i < capacity - 1 && url[i] != 0; ++i) buffer[i] = url[i];
  return buffer;
}

int UrlSource::GetInfo(std::int32_t what, void* buffer, std::uint32_t size, std::uint32_t* needed) {
  int result = info.Copy(what, buffer, size, needed, lastError);
  if (result == 1) return 1;
  platform::SetThreadError(result);
  return 0;
}

int UrlSource::NoteDetail(int code, const std::string& text) {
  info.SetDetail(code, text);
  return code;
}

void UrlSource::NoteRefusedStatus(int code, const http::HttpResponse* response) {
  if (code == 0 || response == nullptr || code != http::StatusToError(response->status)) return;
  NoteDetail(code, http::StatusLineText(*response));
}

int UrlSource::GetCapability(std::int32_t* out) {
  *out = capability;
  return 1;
}

int UrlSource::GetContentLength(std::int64_t* out) {
  *out = contentLength;
  return 1;
}

int UrlSource::GetCurrentPosition(std::int64_t* out) {
  *out = position;
  return 1;
}

int UrlSource::ReadEx(std::int64_t newPosition, char* buffer, std::uint32_t length, std::uint32_t* count, int toEnd) {
  if (SetPosition(newPosition) == 0) return 0;
  return Read(buffer, length, count, toEnd);
}

std::int32_t UrlSource::ReceiveTimeout() const {
  // One load of the atomic, so the value tested is the value returned even when a host sets the
  // timeout meanwhile.
  const std::int32_t milliseconds = timeout;
  return milliseconds > 0 ? milliseconds : kDefaultReceiveTimeout;
}

int UrlSource::StartRead(const char* buffer, std::uint32_t length, std::uint32_t* count) {
  if (buffer == nullptr) {
    lastError = QL_ERR_NULL_BUFFER;
    return 0;
  }
  // Cleared only after the NULL check; a read of zero bytes therefore also wipes an earlier error.
  lastError = 0;
  // Nothing to deliver needs neither a position nor a length.
  if (length == 0) {
    *count = 0;
    return 1;
  }
  // After a transport error the position is unknown until the host sets one.
  if (targetPosition < 0) {
    lastError = QL_ERR_CANNOT_SEEK;
    return 0;
  }
  // Neither 0 nor 1, so the caller can tell a read that goes on from one already answered.
  return kReadOn;
}

int UrlSource::MoveTo(std::int64_t newPosition) {
  if (newPosition > contentLength || newPosition < 0) {
    lastError = QL_ERR_POSITION;
    return 0;
  }
  const bool fromTheStart = newPosition == 0 && position < 0;
  // Without seeking, position and targetPosition both at 500 allow a move to 500 but not to 400; a
  // position of -1 allows 0.
  if ((capability & QL_CAP_SEEK) == 0 && newPosition != position && newPosition != targetPosition && !fromTheStart) {
    lastError = QL_ERR_CANNOT_SEEK;
    return 0;
  }
  targetPosition = newPosition;
  return 1;
}

}  // namespace ql::source
