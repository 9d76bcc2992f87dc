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

}  // namespace ql::source
