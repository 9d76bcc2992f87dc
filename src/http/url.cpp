#include "http/url.h"

#include <cstddef>

#include "http/decimal.h"
#include "http/text.h"
#include "platform/platform.h"

namespace ql::http {
namespace {

constexpr std::uint32_t kAddressNone = 0xffffffffu;
constexpr std::int32_t kDefaultPort = 80;

bool NeedsEscape(unsigned char byte) { return byte <= 0x20 || byte == 0x7f; }

// The port text is read as atoi reads it (blanks, a sign, digits up to the
// first other byte), but it must hold a digit and name a real TCP port.
bool IsUsablePort(const std::string& text, std::int32_t value) {
  std::size_t position = 0;
  while (position < text.size() && IsWhiteSpace(text[position])) ++position;
  if (position < text.size() && (text[position] == '+' || text[position] == '-')) ++position;
  bool hasDigit = position < text.size() && text[position] >= '0' && text[position] <= '9';
  return hasDigit && value >= 1 && value <= 65535;
}

}  // namespace

void EscapeSpaces(const std::string& text, std::string& path) {
  static const char kHex[] = "0123456789ABCDEF";
  for (char byte : text) {
    auto value = static_cast<unsigned char>(byte);
    if (NeedsEscape(value)) {
      path += '%';
      path += kHex[value >> 4];
      path += kHex[value & 0x0f];
    } else {
      path += byte;
    }
  }
}

int ParseUrl(std::string url, std::uint32_t& address, std::int32_t& port, std::string& path) {
  // Only the scheme is matched without regard to case; host and path are
  // taken from the URL as written.
  std::string lowered = url;
  ToLower(lowered);
  static const std::string kScheme = "http://";
  std::size_t scheme = Find(lowered, kScheme);
  if (scheme == kNotFound) return 0;

  std::size_t start = scheme + kScheme.size();
  std::size_t slash = Find(url, "/", start);
  std::string server = slash == kNotFound ? url.substr(start) : url.substr(start, slash - start);

  std::string host = server;
  bool portUsable = true;
  std::size_t colon = Find(server, ":");
  if (colon == kNotFound) {
    port = kDefaultPort;
  } else {
    std::string portText = server.substr(colon + 1);
    port = ReadInt32(portText);
    portUsable = IsUsablePort(portText, port);
    host = Left(server, colon);
  }

  address = platform::InetAddr(host.c_str());
  if (address == kAddressNone || !portUsable) return 0;

  if (slash == kNotFound) {
    path = "/";
  } else {
    EscapeSpaces(url.substr(slash), path);
  }
  return 1;
}

}  // namespace ql::http
