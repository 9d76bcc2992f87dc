// Opening with the extended defaults: one GET for the first 64 KiB whose
// answer gives length, seekability and the first bytes at once, redirects
// followed on the way; HEAD and the byte-0 probe only when asked for, or
// when the server refuses the GET as a method.
#include <cstring>

#include "http/base64.h"
#include "http/content_range.h"
#include "http/decimal.h"
#include "http/location.h"
#include "http/status_table.h"
#include "http/utf16.h"
#include "source/web_source.h"

namespace ql::source {
namespace {

// What the opening GET asks for: enough for a host's first reads, or one
// byte where the host wants no bytes beyond the blocks it asks for.
constexpr std::int64_t kOpeningBytes = 65536;

bool IsRedirect(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

int StatusError(int status) {
  int error = http::StatusToError(status);
  return error != 0 ? error : QL_ERR_STATUS_UNKNOWN;
}

}  // namespace

WebSource::WebSource() { shareable = false; }

int WebSource::Open(const WideChar* text, const QL_OpenParams* params) { return OpenEx(text, params, WebOptions()); }

bool WebSource::UseUrl(const http::WebUrl& url) {
  current = url;
  info.SetUrl(http::UrlForReport(current));
  if (current.scheme == http::WebScheme::kHttps) return false;
  path = current.target;
  hostHeader = http::HostHeader(current);
  authorization = current.has_user_info ? http::BasicCredentials(current.user, current.password) : std::string();
  return true;
}

int WebSource::FailOpen(int code) {
  lastError = code;
  capability = 0;
  Close();
  platform::SetThreadError(code);
  return 0;
}

int WebSource::OpenEx(const WideChar* text, const QL_OpenParams* params, const WebOptions& given) {
  // A URL that does not parse leaves the thread's value as the caller had it.
  const int callerThreadError = platform::GetThreadError();
  options = given;
  lastError = 0;
  capability = 0;
  int length = 0;
  while (text[length] != 0) {
    if (++length >= kUrlCapacity) return FailOpen(QL_ERR_URL_TOO_LONG);
  }
  std::memcpy(url, text, (length + 1) * sizeof(WideChar));
  http::WebUrl parsed;
  if (!http::ParseWebUrl(http::Utf16ToUtf8(text, static_cast<std::size_t>(length)), parsed)) {
    platform::SetThreadError(callerThreadError);
    return 0;
  }
  if (params->extraHeaders != nullptr) extraHeaders = params->extraHeaders;
  if (options.receiveTimeout > 0) timeout = options.receiveTimeout;
  reportsValidator = !options.Has(QL_OPEN_NO_VALIDATION);
  if (!UseUrl(parsed)) return FailOpen(QL_ERR_TLS);

  int redirects = 0;
  return options.Has(QL_OPEN_HEAD_FIRST) ? OpenByHead(redirects) : OpenWithGet(redirects);
}

int WebSource::FollowRedirect(int& redirects) {
  if (options.Has(QL_OPEN_NO_REDIRECTS)) return QL_ERR_STATUS_UNKNOWN;
  http::WebUrl next;
  std::string location = response->GetHeader("Location");
  if (location.empty() || !http::ResolveLocation(current, location, next)) return QL_ERR_STATUS_UNKNOWN;
  if (current.scheme == http::WebScheme::kHttps && next.scheme == http::WebScheme::kHttp) return QL_ERR_REDIRECT;
  if (redirects >= options.maxRedirects) return QL_ERR_REDIRECT;
  ++redirects;
  Close();
  return UseUrl(next) ? 0 : QL_ERR_TLS;
}

int WebSource::OpenWithGet(int& redirects) {
  for (;;) {
    StartRequest();
    request->SetRange(0, options.Has(QL_OPEN_NO_READ_AHEAD) ? 0 : kOpeningBytes - 1);
    request->SetMethod("GET", path.c_str());
    if (SendComposed() == 0) return FailOpen(lastError);
    if (!ReceiveHead()) return FailOpen(platform::SocketError());
    int status = response->status;
    if (IsRedirect(status)) {
      int failure = FollowRedirect(redirects);
      if (failure != 0) return FailOpen(failure);
      continue;
    }
    // A server that knows no GET with a range as a method may still know HEAD.
    if (status == 405 || status == 501) {
      Close();
      return OpenByHead(redirects);
    }
    return TakeOpeningAnswer();
  }
}

// The open of QL_Open, on the URL redirects lead to.
int WebSource::OpenByHead(int& redirects) {
  for (;;) {
    StartRequest();
    request->SetMethod("HEAD", path.c_str());
    bool answered = SendComposed() == 1;
    if (answered && !ReceiveHead()) {
      lastError = platform::SocketError();
      answered = false;
    }
    if (answered && IsRedirect(response->status)) {
      int failure = FollowRedirect(redirects);
      if (failure != 0) return FailOpen(failure);
      continue;
    }
    return ProbeAfterHead(answered);
  }
}

int WebSource::TakeOpeningAnswer() {
  const int status = response->status;
  if (status == 206) return TakePartialOpeningAnswer();
  if (status == 416) {
    // Nothing at byte 0: an empty resource, where the one position there is
    // can always be gone to.
    RecordResourceFacts();
    capability = QL_CAP_LENGTH | QL_CAP_SEEK;
    contentLength = 0;
    Close();
    platform::SetThreadError(0);
    return 1;
  }
  if (status != 200) return FailOpen(StatusError(status));

  // The whole resource from byte 0: its connection serves the reads in order.
  RecordResourceFacts();
  if (http::IsDecimalNumber(response->GetHeader("Content-Length"))) {
    capability = QL_CAP_LENGTH;
    contentLength = response->ContentLength();
  }
  position = 0;
  positioned = true;
  rangeStart = 0;
  rangeEnd = contentLength;
  if ((capability & QL_CAP_LENGTH) == 0) FrameInOrderBody();
  if ((capability & QL_CAP_LENGTH) != 0 && contentLength == 0) Close();
  platform::SetThreadError(0);
  return 1;
}

// A 206 must carry the range asked for: from byte 0 to the end asked, or to
// an earlier end only where the resource ends. Without a total it still
// shows ranges, but gives no length.
int WebSource::TakePartialOpeningAnswer() {
  const std::int64_t askedEnd = options.Has(QL_OPEN_NO_READ_AHEAD) ? 0 : kOpeningBytes - 1;
  http::ContentRange range;
  std::string value = response->GetHeader("Content-Range");
  bool parsed = !value.empty() && http::ParseContentRange(value, range);
  if (!value.empty() && (!parsed || range.first != 0 || range.last > askedEnd)) return FailOpen(QL_ERR_CANNOT_SEEK);
  RecordResourceFacts();
  if (value.empty() || range.total == http::ContentRange::kTotalUnknown) {
    capability = QL_CAP_SEEK;
    Close();
    platform::SetThreadError(0);
    return 1;
  }
  if (range.last != askedEnd && range.last != range.total - 1) return FailOpen(QL_ERR_CANNOT_SEEK);

  capability = QL_CAP_LENGTH | QL_CAP_SEEK;
  contentLength = range.total;
  const std::uint32_t size = static_cast<std::uint32_t>(range.last + 1);
  kept.assign(size, '\0');
  position = 0;
  positioned = true;
  std::uint32_t count = 0;
  ReceiveBody(&kept[0], size, &count);
  // Bytes the answer did not deliver are asked for again when read.
  kept.resize(count);
  Close();
  position = -1;
  targetPosition = 0;
  lastError = 0;
  platform::SetThreadError(0);
  return 1;
}

}  // namespace ql::source
