// Which proxy, if any, a request to a host goes through: the proxy URL of
// the host's option or of the environment (as curl reads them), its NO_PROXY
// list, and the form Windows keeps a user's settings in (a server per scheme
// or for all, and a bypass list). Pure text in, decision out: reading the
// environment and the system is the caller's.
#pragma once

#include <cstdint>
#include <string>

#include "http/host_grammar.h"
#include "http/web_url.h"

namespace ql::http {

struct ProxyUrl {
  HostKind host_kind = HostKind::kName;
  // As written, lower-cased; an IPv6 address without its brackets.
  std::string host;
  std::uint16_t port = 1080;
  // Percent-decoded. has_user_info tells "@host" apart from none.
  bool has_user_info = false;
  std::string user;
  std::string password;
};

enum class ProxyParse {
  kOk,
  // Not a proxy URL this library can use: another scheme, no host, a bad
  // port, white space or control bytes.
  kRefused,
  // "https://": TLS to the proxy itself, which this library does not speak.
  kTlsProxy,
};

// "[http://][user[:password]@]host[:port][/]" with host a name, a dotted
// IPv4 address or a bracketed IPv6 address; the scheme's letter case does
// not matter and a missing scheme means http, as curl takes it. Without a
// port, defaultPort. out is written only for kOk.
ProxyParse ParseProxyUrl(const std::string& text, ProxyUrl& out, std::uint16_t defaultPort = 1080);

// "http://host:port" (brackets around an IPv6 address), never the user info.
std::string ProxyForReport(const ProxyUrl& proxy);

// The authority for CONNECT and for absolute-form targets: "host:port",
// brackets around an IPv6 address.
std::string Authority(const std::string& host, HostKind kind, std::uint16_t port);

// NO_PROXY as curl reads it: comma-separated entries, white space around
// each ignored; "*" alone matches every host; an entry matches a host equal
// to it or ending in "." + it (letter case aside, one leading dot of the
// entry and a trailing dot of either ignored); an IP address matches only
// itself (an IPv6 address with or without brackets) or an IPv4 network
// "a.b.c.d/bits" that holds it.
bool NoProxyMatches(const std::string& list, const std::string& host);

// The entry of a Windows proxy server setting for scheme: "host:port" is
// every scheme's, "http=h:p;https=h:p" (separated by ";" or white space)
// one per scheme. Empty when the setting has no proxy for scheme.
std::string SystemProxyFor(const std::string& setting, WebScheme scheme);

// A Windows bypass list: entries separated by ";" (or "," or white space),
// each a host pattern where "*" stands for any run of characters, letter
// case aside; "<local>" matches every host name without a dot.
bool SystemBypassMatches(const std::string& list, const std::string& host);

// What a source may consult, already read from where it lives.
struct ProxySources {
  // The host's option; null: the environment and the system decide.
  const char* option = nullptr;
  // The variables' values, empty when unset or empty: http_proxy (lower
  // case only), https_proxy or else HTTPS_PROXY, all_proxy or else
  // ALL_PROXY, no_proxy or else NO_PROXY.
  std::string httpProxy;
  std::string httpsProxy;
  std::string allProxy;
  std::string noProxy;
  // The user's system settings (Windows), consulted only when none of the
  // variables is set.
  bool hasSystem = false;
  std::string systemProxy;
  std::string systemBypass;
};

struct ProxyChoice {
  ProxyParse parse = ProxyParse::kOk;
  bool use = false;
  ProxyUrl proxy;
};

// The proxy a request for scheme://host goes through: use false for a
// direct connection; parse other than kOk for a proxy URL that cannot be
// used (the request fails rather than going around the proxy meant).
ProxyChoice ChooseProxy(const ProxySources& sources, WebScheme scheme, const std::string& host);

}  // namespace ql::http
