/*
 * Decides from text settings whether a request uses a proxy and which one. ChooseProxy asks the
 * sources in a fixed order, the option, then the environment variables, then the system settings,
 * and the first one present settles the matter. The bypass list of the chosen source is consulted
 * before its proxy text is parsed. AnyEntry splits the lists, and Chosen passes the selected text
 * to ParseProxyUrl and records the outcome.
 */
#include "http/proxy_config.h"

#include <cstddef>

#include "http/percent_encoding.h"
#include "http/text.h"

namespace ql::http {
namespace {

std::string Lower(std::string text) {
  ToLower(text);
  return text;
}

bool ReadPort(const std::string& digits, std::uint16_t& port) {
  // Five digits keep value below 100000, so it cannot overflow; "00080" reads as 80, "000080" is
  // refused.
  if (digits.empty() || digits.size() > 5) return false;
  long value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  if (value < 1 || value > 65535) return false;
  port = static_cast<std::uint16_t>(value);
  return true;
}

// Cuts list at any of separators into trimmed, non-empty entries, handing
// each to take until it answers true.
template <typename Take>
bool AnyEntry(const std::string& list, const char* separators, Take take) {
  std::size_t start = 0;
  // start may equal the size, which gives one last empty entry; end + 1 then passes the size and
  // stops the loop.
  while (start <= list.size()) {
    std::size_t end = list.find_first_of(separators, start);
    if (end == std::string::npos) end = list.size();
    std::string entry = list.substr(start, end - start);
    Trim(entry);
    if (!entry.empty() && take(entry)) return true;
    start = end + 1;
  }
  return false;
}

std::string WithoutTrailingDot(std::string name) {
  if (!name.empty() && name.back() == '.') name.pop_back();
  return name;
}

std::string WithoutBrackets(const std::string& host) {
  // The size check keeps a lone "[" or "]" from counting as a pair.
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') return host.substr(1, host.size() - 2);
  return host;
}

// "*" for any run of characters, every other byte for itself.
bool Glob(const char* pattern, const char* text) {
  const char* star = nullptr;
  const char* resume = nullptr;
  while (*text != 0) {
    // Tested before equality, so a "*" in the pattern stays a wildcard even where the text has a
    // "*" too.
    if (*pattern == '*') {
      star = pattern++;
      resume = text;
    } else if (*pattern == *text) {
      ++pattern;
      ++text;
    } else if (star != nullptr) {
      // On a mismatch the latest "*" swallows one more byte and matching restarts behind it. With
      // "*.b" on "a.c.b" the first "." matches, "c" fails against "b", and the retry finds the
      // last ".b".
      pattern = star + 1;
      text = ++resume;
    } else {
      return false;
    }
  }
  while (*pattern == '*') ++pattern;
  return *pattern == 0;
}

bool ReadIpv4(const std::string& text, std::uint32_t& out) {
  // The check has to come first: the loop counts on three dots, and std::stoul throws on text that
  // is not a number.
  if (!IsDottedIpv4(text)) return false;
  out = 0;
  std::size_t start = 0;
  for (int part = 0; part < 4; ++part) {
    const std::size_t dot = text.find('.', start);
    out = out << 8 | static_cast<std::uint32_t>(std::stoul(text.substr(start, dot - start)));
    start = dot + 1;
  }
  return true;
}

// "192.0.2.0/24" holding address.
bool InIpv4Network(const std::string& entry, const std::string& address) {
  const std::size_t slash = entry.find('/');
  std::uint32_t network = 0;
  std::uint32_t host = 0;
  std::uint16_t bits = 0;
  if (slash == std::string::npos || !ReadIpv4(entry.substr(0, slash), network) || !ReadIpv4(address, host))
    return false;
  const std::string count = entry.substr(slash + 1);
  // Handled apart because ReadPort refuses 0; a network of no fixed bits holds every IPv4 address.
  if (count == "0") return true;
  if (!ReadPort(count, bits) || bits > 32) return false;
  // Shifting a 32-bit value by 32 is undefined, hence the separate case. For 24 bits the shift
  // leaves 0xff and the mask is 0xffffff00.
  const std::uint32_t mask = bits == 32 ? 0xffffffffu : ~(0xffffffffu >> bits);
  return (network & mask) == (host & mask);
}

void Chosen(const std::string& text, std::uint16_t defaultPort, ProxyChoice& choice) {
  choice.parse = ParseProxyUrl(text, choice.proxy, defaultPort);
  // A URL that fails to parse also leaves use false, so callers must look at parse before they
  // take that for a direct connection.
  choice.use = choice.parse == ProxyParse::kOk;
}

}  // namespace

ProxyParse ParseProxyUrl(const std::string& text, ProxyUrl& out, std::uint16_t defaultPort) {
  for (char c : text) {
    const unsigned char byte = static_cast<unsigned char>(c);
    if (byte <= 0x20 || byte >= 0x7f || c == '\\') return ProxyParse::kRefused;
  }
  std::size_t start = 0;
  const std::size_t schemeEnd = text.find("://");
  if (schemeEnd != std::string::npos) {
    const std::string scheme = Lower(text.substr(0, schemeEnd));
    if (scheme == "https") return ProxyParse::kTlsProxy;
    if (scheme != "http") return ProxyParse::kRefused;
    start = schemeEnd + 3;
  }
  // A path after the authority means nothing to a proxy and is left out.
  std::size_t end = text.find_first_of("/?#", start);
  if (end == std::string::npos) end = text.size();
  std::string authority = text.substr(start, end - start);

  ProxyUrl parsed;
  parsed.port = defaultPort;
  // The last "@" ends the user info, so a password may hold one: "u:p@q@h" gives password "p@q"
  // and host "h".
  const std::size_t at = authority.rfind('@');
  if (at != std::string::npos) {
    const std::string userInfo = authority.substr(0, at);
    const std::size_t colon = userInfo.find(':');
    parsed.has_user_info = true;
    // Decoded after the split, so a "%3A" in the user name is not taken for the separator.
    parsed.user = PercentDecode(userInfo.substr(0, colon));
    if (colon != std::string::npos) parsed.password = PercentDecode(userInfo.substr(colon + 1));
    authority = authority.substr(at + 1);
  }
  std::string host;
  std::string port;
  bool hasPort = false;
  // Brackets are handled first because the colons of an IPv6 address would otherwise look like the
  // start of a port.
  if (!authority.empty() && authority[0] == '[') {
    const std::size_t close = authority.find(']');
    if (close == std::string::npos) return ProxyParse::kRefused;
    host = authority.substr(1, close - 1);
    const std::string after = authority.substr(close + 1);
    if (!after.empty()) {
      if (after[0] != ':') return ProxyParse::kRefused;
      hasPort = true;
      port = after.substr(1);
    }
    if (!IsIpv6Address(host)) return ProxyParse::kRefused;
    parsed.host_kind = HostKind::kIpv6;
  } else {
    // An IPv6 address without brackets is cut at its first colon: "fe80::1" leaves ":1" as the
    // port, which ReadPort refuses.
    const std::size_t colon = authority.find(':');
    host = authority.substr(0, colon);
    if (colon != std::string::npos) {
      hasPort = true;
      port = authority.substr(colon + 1);
    }
    if (IsDottedIpv4(host)) {
      parsed.host_kind = HostKind::kIpv4;
    } else if (IsRegisteredName(host)) {
      parsed.host_kind = HostKind::kName;
    } else {
      return ProxyParse::kRefused;
    }
  }
  // hasPort tells "host:" from "host": the first is refused for its empty port, the second keeps
  // defaultPort.
  if (hasPort && !ReadPort(port, parsed.port)) return ProxyParse::kRefused;
  parsed.host = Lower(host);
  out = parsed;
  return ProxyParse::kOk;
}

std::string Authority(const std::string& host, HostKind kind, std::uint16_t port) {
  // Expects host without brackets, as ProxyUrl stores it; the brackets keep the address's colons
  // apart from the port's.
  const std::string name = kind == HostKind::kIpv6 ? "[" + host + "]" : host;
  return name + ":" + std::to_string(port);
}

std::string ProxyForReport(const ProxyUrl& proxy) {
  return "http://" + Authority(proxy.host, proxy.host_kind, proxy.port);
}

bool NoProxyMatches(const std::string& list, const std::string& host) {
  const std::string name = WithoutTrailingDot(Lower(WithoutBrackets(host)));
  const bool address = IsDottedIpv4(name) || IsIpv6Address(name);
  return AnyEntry(list, ",", [&](std::string entry) {
    if (entry == "*") return true;
    if (name.empty()) return false;
    entry = Lower(WithoutBrackets(entry));
    // An address matches itself, or a network of IPv4 addresses.
    if (address) return entry == name || InIpv4Network(entry, name);
    entry = WithoutTrailingDot(entry);
    if (!entry.empty() && entry[0] == '.') entry.erase(0, 1);
    // An entry of just "." is empty by now and matches nothing.
    if (entry.empty()) return false;
    if (name == entry) return true;
    return name.size() > entry.size() && name.compare(name.size() - entry.size(), entry.size(), entry) == 0 &&
           name[name.size() - entry.size() - 1] == '.';
  });
}

std::string SystemProxyFor(const std::string& setting, WebScheme scheme) {
  const std::string wanted = scheme == WebScheme::kHttps ? "https" : "http";
  std::string forAll;
  std::string forScheme;
  AnyEntry(setting, "; \t\r\n", [&](const std::string& entry) {
    const std::size_t equals = entry.find('=');
    if (equals == std::string::npos) {
      if (forAll.empty()) forAll = entry;
    } else if (Lower(entry.substr(0, equals)) == wanted && forScheme.empty()) {
      forScheme = entry.substr(equals + 1);
    }
    // Answering false makes AnyEntry visit the whole setting; the empty() tests above let the
    // first usable entry of each form win.
    return false;
  });
  // A setting that names schemes gives none to a scheme it leaves out.
  if (!forScheme.empty()) return forScheme;
  return setting.find('=') == std::string::npos ? forAll : std::string();
}

bool SystemBypassMatches(const std::string& list, const std::string& host) {
  const std::string name = Lower(WithoutBrackets(host));
  return AnyEntry(list, ";, \t\r\n", [&name](std::string entry) {
    entry = Lower(entry);
    // The colon test keeps IPv6 addresses, which may have no dot, from passing as local names.
    if (entry == "<local>") return name.find('.') == std::string::npos && name.find(':') == std::string::npos;
    const std::size_t scheme = entry.find("://");
    if (scheme != std::string::npos) entry.erase(0, scheme + 3);
    // Both temporaries live until the full expression ends, so the pointers stay valid throughout
    // Glob.
    return Glob(WithoutBrackets(entry).c_str(), name.c_str());
  });
}

ProxyChoice ChooseProxy(const ProxySources& sources, WebScheme scheme, const std::string& host) {
  ProxyChoice choice;
  if (sources.option != nullptr) {
    // An empty option means a direct connection: the variables and the system settings are not
    // consulted.
    if (sources.option[0] != 0) Chosen(sources.option, 1080, choice);
    return choice;
  }
  // noProxy counts as well, so a bypass list alone is enough to keep the system settings out.
  const bool anyVariable = !sources.httpProxy.empty() || !sources.httpsProxy.empty() || !sources.allProxy.empty() ||
                           !sources.noProxy.empty();
  if (anyVariable) {
    // Checked before any parsing, so an unusable proxy URL does not fail a request to a bypassed
    // host.
    if (NoProxyMatches(sources.noProxy, host)) return choice;
    const std::string& forScheme = scheme == WebScheme::kHttps ? sources.httpsProxy : sources.httpProxy;
    const std::string& text = !forScheme.empty() ? forScheme : sources.allProxy;
    if (!text.empty()) Chosen(text, 1080, choice);
    return choice;
  }
  if (!sources.hasSystem || SystemBypassMatches(sources.systemBypass, host)) return choice;
  // Windows' own clients take a proxy server without a port at port 80.
  const std::string entry = SystemProxyFor(sources.systemProxy, scheme);
  if (!entry.empty()) Chosen(entry, 80, choice);
  return choice;
}

}  // namespace ql::http
