// "http://" and "https://" URLs with a host name, a dotted IPv4 address or a
// bracketed IPv6 address, an optional port, a path and query, and optional
// user info. What the HTTP source needs to connect, to ask and to report.
#pragma once

#include <cstdint>
#include <string>

#include "http/host_grammar.h"

namespace ql::http {

enum class WebScheme { kHttp, kHttps };

struct WebUrl {
  WebScheme scheme = WebScheme::kHttp;
  HostKind host_kind = HostKind::kName;
  // As written; an IPv6 address without its brackets.
  std::string host;
  std::uint16_t port = 80;
  // Path and query, percent-encoded, starting with "/"; the path without "."
  // and ".." segments (as browsers and other clients send it), the fragment
  // gone.
  std::string target;
  // Percent-decoded. has_user_info tells "@host" apart from no user info.
  bool has_user_info = false;
  std::string user;
  std::string password;
};

std::uint16_t DefaultPort(WebScheme scheme);

// True when url (UTF-8) is accepted; parsed is written only then. Letter case
// of the scheme does not matter. Refused: another scheme, an empty host or
// one outside the three host forms, a ":" with no port digit or a port
// outside 1-65535, a backslash anywhere in the authority. Nothing is
// trimmed: a URL with white space around it is refused rather than guessed
// at.
bool ParseWebUrl(const std::string& url, WebUrl& parsed);

// The Host header's value: the port only when it is not the scheme's default.
std::string HostHeader(const WebUrl& url);

// The URL as the host may be shown it: scheme, host, port when not the
// default, target. Never the user info, so a password is never reported.
std::string UrlForReport(const WebUrl& url);

// Same scheme, same host (letter case aside) and same port.
bool SameOrigin(const WebUrl& a, const WebUrl& b);

}  // namespace ql::http
