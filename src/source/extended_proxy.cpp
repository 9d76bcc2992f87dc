// The proxy of an extended source: chosen for every URL the source goes to
// (a redirect may lead to a host that NO_PROXY names), asked in absolute form
// for http:// URLs and through a CONNECT tunnel for https:// ones, whose TLS
// is the origin's, verified for the origin's name as without a proxy.
#include <string>

#include "http/base64.h"
#include "http/http_request.h"
#include "http/status_line.h"
#include "platform/install_settings.h"
#include "platform/system_proxy.h"
#include "source/extended_source.h"

namespace ql::source {
namespace {

// The request of a tunnel is short; a host cannot lengthen it.
constexpr int kConnectLimit = 2048;
// Interim answers a proxy may send before its answer to CONNECT.
constexpr int kInterimLimit = 32;

// A variable set to an empty value counts as unset, as curl reads it.
std::string Variable(const char* name) {
  std::string value;
  return platform::ReadEnvironment(name, value) ? value : std::string();
}

std::string FirstVariable(const char* lower, const char* upper) {
  std::string value = Variable(lower);
  return value.empty() ? Variable(upper) : value;
}

http::ProxySources ReadSources(const ExtendedOptions& options) {
  http::ProxySources sources;
  if (options.proxyGiven) {
    sources.option = options.proxy.c_str();
    return sources;
  }
  // Only the lower-case http_proxy: a CGI program's environment holds
  // HTTP_PROXY when a request came with a "Proxy:" header. (Windows reads
  // either spelling for the one variable it has.)
  sources.httpProxy = Variable("http_proxy");
  sources.httpsProxy = FirstVariable("https_proxy", "HTTPS_PROXY");
  sources.allProxy = FirstVariable("all_proxy", "ALL_PROXY");
  sources.noProxy = FirstVariable("no_proxy", "NO_PROXY");
  const bool anyVariable = !sources.httpProxy.empty() || !sources.httpsProxy.empty() || !sources.allProxy.empty() ||
                           !sources.noProxy.empty();
  platform::SystemProxySettings system;
  if (!anyVariable && platform::ReadSystemProxySettings(system) && !system.proxy.empty()) {
    sources.hasSystem = true;
    sources.systemProxy = system.proxy;
    sources.systemBypass = system.bypass;
  }
  return sources;
}

const char* ProxySourceName(const ExtendedOptions& options) {
  return options.proxyGiven ? "the proxy option" : "the proxy the environment or the system's settings name";
}

}  // namespace

int ExtendedSource::ChooseProxy(const http::WebUrl& url) {
  const http::ProxyChoice choice = http::ChooseProxy(ReadSources(options), url.scheme, url.host);
  if (choice.parse != http::ProxyParse::kOk) {
    // The URL itself is never quoted: it may carry the proxy's password.
    const std::string why = choice.parse == http::ProxyParse::kTlsProxy
                                ? " is an https:// proxy, and TLS to a proxy is not supported"
                                : " is not an http://[user:password@]host[:port] URL";
    NoteDetail(QL_ERR_BAD_URL, ProxySourceName(options) + why);
    return QL_ERR_BAD_URL;
  }
  const std::string before = viaProxy ? http::ProxyForReport(proxy) + proxyAuthorization : std::string();
  viaProxy = choice.use;
  proxy = choice.proxy;
  proxyAuthorization =
      viaProxy && proxy.has_user_info ? http::BasicCredentials(proxy.user, proxy.password) : std::string();
  const std::string now = viaProxy ? http::ProxyForReport(proxy) + proxyAuthorization : std::string();
  // A connection kept to one proxy (or to the origin) serves no other road.
  if (now != before) Close();
  info.SetText(QL_INFO_PROXY, viaProxy ? http::ProxyForReport(proxy) : std::string());
  return 0;
}

int ExtendedSource::OpenTunnel() {
  const std::string authority = http::Authority(current.host, current.host_kind, current.port);
  http::HttpRequest request(http::HttpRequest::Spelling::kConventional);
  request.SetVersion("HTTP/1.1");
  request.SetHeader("Host", authority.c_str());
  if (!proxyAuthorization.empty()) request.SetHeader("Proxy-Authorization", proxyAuthorization.c_str());
  request.SetMethod("CONNECT", authority.c_str());
  char composed[kConnectLimit];
  int size = kConnectLimit;
  if (!request.Compose(composed, &size)) {
    connection.Close();
    return QL_ERR_REQUEST_TOO_LONG;
  }
  if (connection.SendAll(composed, size) != 1) {
    const int cause = SocketCause();
    connection.Close();
    return cause;
  }
  ++info.requests;
  for (int interim = 0;; ++interim) {
    std::string head;
    if (ReadOneHead(true, head) == 0) {
      connection.Close();
      return lastError;
    }
    http::HttpResponse answer;
    answer.Feed(head);
    http::StatusLine line;
    const bool hasStatus = http::ReadStatusLine(head, line);
    answer.status = hasStatus ? line.status : 0;
    if (hasStatus) answer.version = line.version;
    info.status = answer.status;
    if (http::IsInterimStatus(answer.status) && answer.status != 101 && interim < kInterimLimit) continue;
    if (answer.status < 200 || answer.status > 299) {
      connection.Close();
      const std::string said = answer.status != 0 ? http::StatusLineText(answer) : std::string("no status line");
      return NoteDetail(QL_ERR_PROXY, "the proxy refused the tunnel to " + authority + ": " + said);
    }
    // TLS starts with the client's hello: a byte before it is no answer
    // this tunnel can carry.
    if (connection.BufferedSize() > 0) {
      connection.Close();
      return NoteDetail(QL_ERR_PROXY,
                        "the proxy sent bytes after its answer to CONNECT (" + http::StatusLineText(answer) + ")");
    }
    break;
  }
  return connection.StartTls(current.host, options.caFile.empty() ? nullptr : options.caFile.c_str(), current.port);
}

int ExtendedSource::RefusedByProxy() {
  if (!ForwardedByProxy() || response->status != 407) return 0;
  connection.Close();
  bodyOpen = false;
  lastError = NoteDetail(QL_ERR_PROXY, "the proxy asks for authentication: " + http::StatusLineText(*response));
  return QL_ERR_PROXY;
}

}  // namespace ql::source
