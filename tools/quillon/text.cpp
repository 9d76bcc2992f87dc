#include "text.h"

#include <cstdio>

namespace quillon_cli {

namespace {

// Where the authority of url starts, and the "@" that ends its user info
// (npos when it has none).
std::size_t UserInfoEnd(const std::string& url, std::size_t* authority) {
  std::size_t scheme = url.find("://");
  if (scheme == std::string::npos) return std::string::npos;
  *authority = scheme + 3;
  std::size_t end = url.find_first_of("/?#", *authority);
  if (end == std::string::npos) end = url.size();
  // The last "@" ends the user info, as the library reads it, so a password
  // with a raw "@" is hidden whole.
  std::size_t at = url.rfind('@', end - 1);
  return at == std::string::npos || at < *authority ? std::string::npos : at;
}

}  // namespace

std::string WithoutUserInfo(const std::string& url) {
  std::size_t authority = 0;
  std::size_t at = UserInfoEnd(url, &authority);
  return at == std::string::npos ? url : url.substr(0, authority) + url.substr(at + 1);
}

std::string Redacted(const std::string& url) {
  std::size_t authority = 0;
  std::size_t at = UserInfoEnd(url, &authority);
  if (at == std::string::npos) return url;
  std::size_t colon = url.find(':', authority);
  if (colon == std::string::npos || colon > at) return url;
  return url.substr(0, colon + 1) + "***" + url.substr(at);
}

std::string Escaped(const std::string& text) {
  std::string out;
  for (char c : text) {
    auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7f) {
      char escape[5];
      std::snprintf(escape, sizeof escape, "\\x%02x", byte);
      out += escape;
    } else {
      out += c;
    }
  }
  return out;
}

std::string Printable(const std::string& text) { return Escaped(Redacted(text)); }

}  // namespace quillon_cli
