/*
 * Takes a web URL apart from left to right (scheme, authority, path and query) and joins the parts
 * again for the Host header, for reports and for comparing origins. ParseWebUrl gathers its
 * findings in a local result and copies them out at the very end, so a refusal at any step leaves
 * the caller's object alone. The scheme must be known before the authority is read, because the
 * default port follows from it.
 */
#include "http/web_url.h"

#include <cstddef>

#include "http/dot_segments.h"
#include "http/percent_encoding.h"
#include "http/text.h"

namespace ql::http {
namespace {

constexpr unsigned kMaxPort = 65535;

// Returns the length of the scheme and "://", or 0 for any other scheme.
std::size_t MatchScheme(const std::string& url, WebScheme& scheme) {
  std::string head = Left(url, 8);
  ToLower(head);
  if (head.compare(0, 7, "http://") == 0) {
    scheme = WebScheme::kHttp;
    return 7;
  }
  if (head == "https://") {
    scheme = WebScheme::kHttps;
    return 8;
  }
  return 0;
}

bool ParsePort(const std::string& digits, std::uint16_t& port) {
  if (digits.empty()) return false;
  unsigned value = 0;
  for (char byte : digits) {
    if (byte < '0' || byte > '9') return false;
    value = value * 10 + static_cast<unsigned>(byte - '0');
    // Tested after each digit, so a long run of digits is refused before value can overflow.
    // Leading zeros pass: "0080" is 80.
    if (value > kMaxPort) return false;
  }
  if (value == 0) return false;
  port = static_cast<std::uint16_t>(value);
  return true;
}

// host_port is the authority without user info: "name", "name:81",
// "[::1]" or "[::1]:81".
bool ParseHostAndPort(const std::string& host_port, WebUrl& url) {
  std::string host;
  std::string port;
  bool has_port = false;
  if (!host_port.empty() && host_port[0] == '[') {
    std::size_t close = host_port.find(']');
    if (close == kNotFound) return false;
    // Leaves out both brackets: in "[::1]:81" close is 4, host becomes "::1" and rest ":81".
    host = host_port.substr(1, close - 1);
    std::string rest = host_port.substr(close + 1);
    if (!rest.empty()) {
      if (rest[0] != ':') return false;
      has_port = true;
      port = rest.substr(1);
    }
    if (!IsIpv6Address(host)) return false;
    url.host_kind = HostKind::kIpv6;
  } else {
    std::size_t colon = host_port.find(':');
    host = Left(host_port, colon);
    if (colon != kNotFound) {
      has_port = true;
      port = host_port.substr(colon + 1);
    }
    if (IsDottedIpv4(host)) {
      url.host_kind = HostKind::kIpv4;
    } else if (IsRegisteredName(host)) {
      url.host_kind = HostKind::kName;
    } else {
      return false;
    }
  }
  url.host = host;
  // Stands when no port was written. "name:" sets has_port with empty digits, which ParsePort
  // refuses.
  url.port = DefaultPort(url.scheme);
  return !has_port || ParsePort(port, url.port);
}

std::string LowerCopy(std::string text) {
  ToLower(text);
  return text;
}

std::string HostWithPort(const WebUrl& url) {
  std::string text = url.host_kind == HostKind::kIpv6 ? "[" + url.host + "]" : url.host;
  if (url.port != DefaultPort(url.scheme)) text += ":" + std::to_string(url.port);
  return text;
}

}  // namespace

std::uint16_t DefaultPort(WebScheme scheme) { return scheme == WebScheme::kHttps ? 443 : 80; }

bool ParseWebUrl(const std::string& url, WebUrl& parsed) {
  WebUrl result;
  std::size_t start = MatchScheme(url, result.scheme);
  if (start == 0) return false;

  // The fragment is cut before anything else is searched for, so a "/", "?" or "@" behind "#"
  // cannot shift the authority's end.
  std::string rest = Left(url, url.find('#')).substr(start);
  std::size_t authority_end = rest.find_first_of("/?");
  std::string authority = Left(rest, authority_end);
  // Readers that take "\\" for "/" end the authority there and find another
  // host than this parser would: such a URL has no one meaning.
  if (authority.find('\\') != kNotFound) return false;

  // The last "@" ends the user info, so a password with a raw "@" still
  // leaves the host intact.
  std::size_t at = authority.rfind('@');
  if (at != kNotFound) {
    std::string user_info = Left(authority, at);
    std::size_t colon = user_info.find(':');
    result.has_user_info = true;
    // Split first and decoded afterwards, so an encoded colon ("%3A") in the user name does not
    // act as the separator.
    result.user = PercentDecode(Left(user_info, colon));
    if (colon != kNotFound) result.password = PercentDecode(user_info.substr(colon + 1));
    authority = authority.substr(at + 1);
  }
  if (!ParseHostAndPort(authority, result)) return false;

  std::string path_and_query = authority_end == kNotFound ? "" : rest.substr(authority_end);
  std::size_t mark = path_and_query.find('?');
  std::string path = Left(path_and_query, mark);
  std::string query = mark == kNotFound ? "" : path_and_query.substr(mark);
  if (path.empty()) path = "/";
  // The query is joined on after the dot segments are removed, so a "/../" inside it is not
  // treated as path.
  EncodeTarget(RemoveDotSegments(path) + query, result.target);
  parsed = result;
  return true;
}

std::string HostHeader(const WebUrl& url) { return HostWithPort(url); }

std::string UrlForReport(const WebUrl& url) {
  std::string scheme = url.scheme == WebScheme::kHttps ? "https://" : "http://";
  return scheme + HostWithPort(url) + url.target;
}

bool SameOrigin(const WebUrl& a, const WebUrl& b) {
  return a.scheme == b.scheme && a.port == b.port && LowerCopy(a.host) == LowerCopy(b.host);
}

}  // namespace ql::http
