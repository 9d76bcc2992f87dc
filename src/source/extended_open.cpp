// Opening with the extended defaults: one GET for the first 64 KiB whose
// answer gives length, seekability and the first bytes at once, redirects
// followed on the way; HEAD and the byte-0 probe only when asked for, or
// when the server refuses the GET as a method.
#include <cstring>
#include <new>

#include "http/base64.h"
#include "http/content_range.h"
#include "http/partial_answer.h"
#include "http/declared_length.h"
#include "http/location.h"
#include "http/status_table.h"
#include "http/utf16.h"
#include "source/redirect_refusal.h"
#include "source/extended_source.h"

namespace ql::source {
namespace {

// What the opening GET asks for: enough for a host's first reads, or one
// byte where the host wants no bytes beyond the blocks it asks for.
constexpr std::int64_t kOpeningBytes = 65536;

bool IsRedirect(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

}  // namespace

bool ExtendedSource::UseUrl(const http::WebUrl& url) {
  if (ChooseProxy(url) != 0) return false;
  current = url;
  info.SetUrl(http::UrlForReport(current));
  hostHeader = http::HostHeader(current);
  authorization = current.has_user_info ? http::BasicCredentials(current.user, current.password) : std::string();
  return true;
}

int ExtendedSource::FailOpen(int code) {
  if (response != nullptr && !IsRedirect(response->status)) NoteRefusedStatus(code, response.get());
  lastError = code;
  capability = 0;
  Close();
  platform::SetThreadError(code);
  return 0;
}

int ExtendedSource::OpenEx(const WideChar* text, const QL_OpenParams* params, const ExtendedOptions& given) {
  RetryBudget retries(given.Has(QL_OPEN_NO_RETRIES) ? 0 : given.retries);
  abortsBefore = aborts;
  return OpenWithBudget(text, params, given, retries);
}

int ExtendedSource::OpenWithBudget(const WideChar* text, const QL_OpenParams* params, const ExtendedOptions& given,
                                   RetryBudget& retries) {
  options = given;
  lastError = 0;
  capability = 0;
  readAhead =
      kOpeningBytes < options.readAheadLimit ? static_cast<std::uint32_t>(kOpeningBytes) : options.readAheadLimit;
  int length = 0;
  while (text[length] != 0) {
    if (++length >= kUrlCapacity) return FailOpen(QL_ERR_URL_TOO_LONG);
  }
  std::memcpy(url, text, (length + 1) * sizeof(WideChar));
  http::WebUrl parsed;
  // The host is told that the URL itself is the cause, not left with the
  // value an earlier call gave.
  if (!http::ParseWebUrl(http::Utf16ToUtf8(text, static_cast<std::size_t>(length)), parsed)) {
    return FailOpen(QL_ERR_BAD_URL);
  }
  leftOrigin = false;
  if (params->extraHeaders != nullptr) extraHeaders = params->extraHeaders;
  if (options.receiveTimeout > 0) timeout = options.receiveTimeout;
  if (!UseUrl(parsed)) return FailOpen(QL_ERR_BAD_URL);

  int redirects = 0;
  return options.Has(QL_OPEN_HEAD_FIRST) ? OpenByHead(redirects, retries) : OpenWithGet(redirects, retries);
}

int ExtendedSource::FollowRedirect(int& redirects) {
  if (options.Has(QL_OPEN_NO_REDIRECTS))
    return NoteDetail(QL_ERR_STATUS_UNKNOWN, RedirectRefusal("redirects turned off", *response, current));
  http::WebUrl next;
  std::string location = response->GetHeader("Location");
  // A location that two readers would send to two hosts is no place to go.
  if (http::HasBackslashAuthority(location))
    return NoteDetail(QL_ERR_BAD_URL, RedirectRefusal("a backslash in the Location's authority", *response, current));
  if (location.empty() || !http::ResolveLocation(current, location, next))
    return NoteDetail(QL_ERR_STATUS_UNKNOWN, RedirectRefusal("no usable Location", *response, current));
  if (current.scheme == http::WebScheme::kHttps && next.scheme == http::WebScheme::kHttp)
    return NoteDetail(QL_ERR_REDIRECT, RedirectRefusal("from https to http", *response, current));
  if (redirects >= options.maxRedirects)
    return NoteDetail(QL_ERR_REDIRECT, RedirectRefusal("too many redirects", *response, current));
  ++redirects;
  // The kept connection serves the next URL only where it leads to the
  // same server by the same scheme.
  ReleaseBody();
  if (!http::SameOrigin(current, next)) {
    Close();
    // The host's credentials were meant for the origin it opened; once
    // away from it, no later hop (back there included) gets them.
    leftOrigin = true;
  }
  // Each URL has its own proxy, or none where NO_PROXY names its host.
  return UseUrl(next) ? 0 : QL_ERR_BAD_URL;
}

int ExtendedSource::OpenWithGet(int& redirects, RetryBudget& retries) {
  const std::int64_t askedEnd = options.Has(QL_OPEN_NO_READ_AHEAD) ? 0 : kOpeningBytes - 1;
  for (;;) {
    Ask ask;
    ask.first = 0;
    ask.end = askedEnd + 1;
    if (resumeFrom > 0) AskForRest(ask);
    if (ExchangeWithRetries(ask, retries) == 0) return FailOpen(lastError);
    int status = response->status;
    if (IsRedirect(status)) {
      int failure = FollowRedirect(redirects);
      if (failure != 0) return FailOpen(failure);
      continue;
    }
    // A server that knows no GET with a range as a method may still know HEAD.
    if (status == 405 || status == 501) {
      ReleaseBody();
      return OpenByHead(redirects, retries);
    }
    return resumeFrom > 0 ? TakeResumingAnswer(askedEnd) : TakeOpeningAnswer(askedEnd);
  }
}

// The requests of the classic open, HEAD then the byte-0 probe, on the URL
// redirects lead to; both may share one kept connection.
int ExtendedSource::OpenByHead(int& redirects, RetryBudget& retries) {
  for (;;) {
    Ask head;
    head.method = "HEAD";
    if (ExchangeWithRetries(head, retries) == 0) return FailOpen(lastError);
    if (IsRedirect(response->status)) {
      int failure = FollowRedirect(redirects);
      if (failure != 0) return FailOpen(failure);
      continue;
    }
    // The table accepts 206, but a HEAD answered that way has no length to give.
    if (response->status != 200) return FailOpen(http::RefusedStatusCode(response->status));
    break;
  }
  RecordResourceFacts();
  if (std::int64_t length = 0; http::DeclaredLength(*response, length)) {
    capability = QL_CAP_LENGTH;
    contentLength = length;
  }
  lastError = 0;
  Ask probe;
  probe.first = 0;
  probe.end = 1;
  // The probe is retried as any request; whatever still goes wrong with it
  // only means the source cannot seek.
  if (ExchangeWithRetries(probe, retries) == 1 && response->status == 206) {
    const std::int64_t known = (capability & QL_CAP_LENGTH) != 0 ? static_cast<std::int64_t>(contentLength) : -1;
    if (http::PartialAnswerCoversByteZero(response->GetHeader("Content-Range"), known))
      capability = capability | QL_CAP_SEEK;
  }
  ReleaseBody();
  if (capability == 0) return FailOpen(lastError != 0 ? static_cast<int>(lastError) : QL_ERR_CANNOT_SEEK);
  lastError = 0;
  platform::SetThreadError(0);
  return 1;
}

int ExtendedSource::TakeOpeningAnswer(std::int64_t askedEnd) {
  const int status = response->status;
  if (status == 206) return TakePartialOpeningAnswer(askedEnd);
  if (status == 416) {
    // Nothing at byte 0: an empty resource, where the one position there is
    // can always be gone to, unless the answer names another total.
    RecordResourceFacts();
    std::int64_t total = 0;
    http::ParseUnsatisfiedRange(response->GetHeader("Content-Range"), total);
    ReleaseBody();
    capability = QL_CAP_LENGTH | QL_CAP_SEEK;
    contentLength = total;
    platform::SetThreadError(0);
    return 1;
  }
  if (status != 200) return FailOpen(http::RefusedStatusCode(status));

  // The whole resource from byte 0: its connection serves the reads in order.
  RecordResourceFacts();
  if (std::int64_t length = 0; http::DeclaredLength(*response, length)) {
    capability = QL_CAP_LENGTH;
    contentLength = length;
  }
  position = 0;
  streamAt = 0;
  positioned = true;
  streamEnd = contentLength;
  bodyEnded = false;
  if ((capability & QL_CAP_LENGTH) != 0 && contentLength == 0) ReleaseBody();
  platform::SetThreadError(0);
  return 1;
}

// A 206 must carry the range asked for: from byte 0 to the end asked, or to
// an earlier end only where the resource ends. Without a total it still
// shows ranges, but gives no length.
int ExtendedSource::TakePartialOpeningAnswer(std::int64_t askedEnd) {
  http::ContentRange range;
  std::string value = response->GetHeader("Content-Range");
  bool parsed = !value.empty() && http::ParseContentRange(value, range);
  if (!value.empty() && (!parsed || range.first != 0 || range.last > askedEnd)) return FailOpen(QL_ERR_CANNOT_SEEK);
  RecordResourceFacts();
  if (value.empty() || range.total == http::ContentRange::kTotalUnknown) {
    capability = QL_CAP_SEEK;
    ReleaseBody();
    platform::SetThreadError(0);
    return 1;
  }
  if (range.last != askedEnd && range.last != range.total - 1) return FailOpen(QL_ERR_CANNOT_SEEK);

  capability = QL_CAP_LENGTH | QL_CAP_SEEK;
  contentLength = range.total;
  KeepOpeningStream(static_cast<std::uint32_t>(range.last + 1));
  position = -1;
  targetPosition = 0;
  lastError = 0;
  platform::SetThreadError(0);
  return 1;
}

// The open returns with the head: a server that sends the first bytes slowly
// holds the read that wants them, never the open, and a host that asked for a
// few bytes has them as soon as they are in.
void ExtendedSource::KeepOpeningStream(std::uint32_t size) {
  streamAt = 0;
  streamEnd = size;
  positioned = true;
  kept.reset(new (std::nothrow) char[size]);
  keptSize = 0;
  openingStream = kept != nullptr && bodyOpen;
}

void ExtendedSource::FinishOpeningBytes() {
  char scratch[4096];
  while (openingStream && positioned && streamAt < streamEnd) {
    std::int64_t left = streamEnd - streamAt;
    if (ReceiveStream(scratch, left < static_cast<std::int64_t>(sizeof scratch) ? static_cast<std::uint32_t>(left)
                                                                                : sizeof scratch) <= 0)
      break;
  }
  openingStream = false;
}

void ExtendedSource::RecordResourceFacts() {
  info.SetText(QL_INFO_CONTENT_TYPE, response->GetHeader("Content-Type"));
  const std::string lastModified = response->GetHeader("Last-Modified");
  info.SetText(QL_INFO_LAST_MODIFIED, lastModified);
  if (options.Has(QL_OPEN_NO_VALIDATION)) return;
  // The length is the source's own, once it is known; only the tag and the
  // date are taken from this answer.
  opened = http::VersionShown(*response, -1);
  validator = http::IfRangeValidator(*response);
  info.SetText(QL_INFO_ETAG, http::IsStrongTag(opened.tag) ? opened.tag : std::string());
}

}  // namespace ql::source
