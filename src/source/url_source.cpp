#include "source/url_source.h"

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
  for (int i = 0; i < capacity - 1 && url[i] != 0; ++i) buffer[i] = url[i];
  return buffer;
}

int UrlSource::GetInfo(std::int32_t what, void* buffer, std::uint32_t size, std::uint32_t* needed) {
  int result = info.Copy(what, buffer, size, needed);
  if (result == 1) return 1;
  lastError = result;
  return 0;
}

}  // namespace ql::source
