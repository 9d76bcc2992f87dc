#include "source.h"

#include <vector>

#include "console.h"
#include "deadline.h"
#include "text.h"
#include "http/proxy_config.h"
#include "verbose.h"
#include "wide_text.h"

namespace quillon_cli {
namespace {

// QL_GetInfo into a buffer that grows to what the value needs. A refused call
// sets the source's last error, so callers read that code first.
std::vector<char> InfoBytes(QL_HANDLE handle, std::int32_t what) {
  std::vector<char> buffer(512);
  std::uint32_t needed = 0;
  if (QL_GetInfo(handle, what, buffer.data(), static_cast<std::uint32_t>(buffer.size()), &needed) == 1) return buffer;
  if (needed <= buffer.size()) return {};
  buffer.assign(needed, 0);
  if (QL_GetInfo(handle, what, buffer.data(), needed, &needed) == 1) return buffer;
  return {};
}

}  // namespace

int32_t QL_CALL StopRequested(void) { return console::Interrupted() || deadline::Passed() ? 1 : 0; }

Source::~Source() {
  if (handle_ != nullptr) QL_Close(handle_);
}

QL_OpenParams HttpParams(const Options& options) {
  QL_OpenParams params = {0, 0, 0, nullptr};
  if (!options.extraHeaders.empty()) params.extraHeaders = options.extraHeaders.c_str();
  return params;
}

// The host of an http:// or https:// URL, as NO_PROXY names hosts.
std::string HostOf(const std::string& url) {
  const std::size_t scheme = url.find("://");
  std::string authority = url.substr(scheme == std::string::npos ? 0 : scheme + 3);
  authority = authority.substr(0, authority.find_first_of("/?#"));
  const std::size_t at = authority.rfind('@');
  if (at != std::string::npos) authority.erase(0, at + 1);
  if (!authority.empty() && authority[0] == '[') return authority.substr(1, authority.find(']') - 1);
  return authority.substr(0, authority.find(':'));
}

QL_OpenOptions OpenOptionsFor(const Options& options, const std::string& url) {
  QL_OpenOptions open = {};
  open.size = sizeof open;
  // Under -m no single wait may outlast what is left of the whole.
  open.connectTimeout = deadline::Cut(options.connectTimeout, 10000);
  open.receiveTimeout = deadline::Cut(options.timeout, 2500);
  if (options.retries == 0) {
    open.flags |= QL_OPEN_NO_RETRIES;
  } else if (options.retries > 0) {
    open.retries = options.retries;
  }
  // Points into options, which outlives every call that reads it.
  if (!options.caFile.empty()) open.caFile = options.caFile.c_str();
  // --noproxy as curl takes it: the list decides for the URL given (a
  // redirect's host is not asked again); with -x alone the library's own
  // reading of the environment's no_proxy is set aside, as the option is.
  if (options.proxyGiven) open.proxy = options.proxy.c_str();
  if (!options.noProxy.empty() && ql::http::NoProxyMatches(options.noProxy, HostOf(url))) open.proxy = "";
  if (options.maxRedirects == 0) {
    open.flags |= QL_OPEN_NO_REDIRECTS;
  } else if (options.maxRedirects > 0) {
    open.maxRedirects = options.maxRedirects;
  }
  return open;
}

bool Source::Open(const std::string& url, const Options& options, ExitStatus* status) {
  QL_OpenParams params = HttpParams(options);
  url_ = url;
  extended_ = !options.classic;
  receiveTimeout_ = options.timeout;
  verbose::Opening(options, url);
  console::ClearThreadError();
  if (extended_) {
    QL_OpenOptions open = OpenOptionsFor(options, url);
    handle_ = QL_OpenEx(Utf16FromUtf8(url).data(), &params, &open);
  } else {
    handle_ = QL_Open(Utf16FromUtf8(url).data(), &params);
  }
  if (handle_ == nullptr) {
    // Read at once: anything printed first could replace the thread's value.
    std::int32_t code = QL_GetLastError(nullptr);
    *status = FailOpen(url, code, options.classic);
    return false;
  }
  // QL_Open always waits the library's default; the timeout governs the reads.
  if (!extended_ && options.timeoutGiven) QL_SetTimeout(handle_, options.timeout);
  if (deadline::Set()) QL_SetCallBack(handle_, StopRequested);
  verbose::Opened(options, *this);
  return true;
}

std::int64_t Source::Length() const {
  std::int64_t length = 0;
  QL_GetContentLength(handle_, &length);
  return length;
}

std::int32_t Source::Capability() const {
  std::int32_t capability = 0;
  QL_GetCapability(handle_, &capability);
  return capability;
}

std::string Source::FinalUrl() const {
  if (!extended_) return "";
  std::vector<char> bytes = InfoBytes(handle_, QL_INFO_URL);
  if (bytes.empty()) return "";
  return Utf8FromUtf16(reinterpret_cast<const QL_WCHAR*>(bytes.data()), bytes.size() / sizeof(QL_WCHAR));
}

std::int32_t Source::Status() const {
  std::int32_t status = 0;
  if (extended_) QL_GetInfo(handle_, QL_INFO_STATUS, &status, sizeof status, nullptr);
  return status;
}

std::int32_t Source::Engine() const {
  std::int32_t engine = 0;
  QL_GetInfo(handle_, QL_INFO_ENGINE, &engine, sizeof engine, nullptr);
  return engine;
}

std::string Source::Text(std::int32_t what) const {
  if (!extended_) return "";
  std::vector<char> bytes = InfoBytes(handle_, what);
  return bytes.empty() ? std::string() : std::string(bytes.data());
}

std::int64_t Source::Counter(std::int32_t what) const {
  std::int64_t value = 0;
  if (extended_) QL_GetInfo(handle_, what, &value, sizeof value, nullptr);
  return value;
}

ExitStatus Source::FailRead(const std::string& what, std::int32_t code) const {
  std::string detail;
  std::int32_t status = Status();
  if (status > 0) {
    detail = " (the server answered " + std::to_string(status);
    std::string final = FinalUrl();
    if (!final.empty() && final != WithoutUserInfo(url_)) detail += " at " + Quoted(final);
    detail += ")";
  }
  detail += FailureDetail(handle_);
  if (code == 10060 && deadline::Passed()) detail += ": " + deadline::Exceeded();
  return Fail(what, code, detail);
}

ExitStatus FailOpen(const std::string& url, std::int32_t code, bool classic) {
  // The library leaves no code for a URL it refuses; QL_Open leaves none
  // either for a server that gives neither a length nor byte ranges.
  if (code == QL_OK && classic)
    return Complain("cannot open " + Quoted(url) +
                        ": not an http:// URL with a numeric IPv4 address, or the server gives neither a "
                        "length nor byte ranges",
                    kExitFailed);
  if (code == QL_OK)
    return Complain("cannot open " + Quoted(url) + ": not an http:// or https:// URL the library accepts", kExitBadUrl);
  std::string detail = FailureDetail(nullptr);
  if (code == 10060 && deadline::Passed()) detail += ": " + deadline::Exceeded();
  return Fail("cannot open " + Quoted(url), code, detail);
}

}  // namespace quillon_cli
