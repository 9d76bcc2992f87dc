// inet_addr and inet_ntoa as Winsock has them, written out so that both
// builds accept exactly the same host texts: one to four parts separated by
// dots, each decimal, octal (leading 0) or hexadecimal (leading 0x); the last
// part fills the remaining bytes; white space or the end must follow. A
// lone space reads as 0.0.0.0 and "0x" needs a digit, as in Winsock.
#include <netinet/in.h>

#include <cstdio>

#include "platform/platform.h"

namespace ql::platform {
namespace {

constexpr std::uint32_t kInaddrNone = 0xffffffff;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
int HexValue(char c) {
  if (IsDigit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reads one part at text; false when it is not a number or exceeds 32 bits.
bool ReadPart(const char*& text, std::uint64_t& value) {
  if (!IsDigit(*text)) return false;
  int base = 10;
  if (*text == '0') {
    ++text;
    base = 8;
    if (*text == 'x' || *text == 'X') {
      base = 16;
      ++text;
      // Winsock refuses a "0x" that no hex digit follows.
      if (HexValue(*text) < 0) return false;
    }
  }
  value = 0;
  for (;; ++text) {
    int digit = base == 16 ? HexValue(*text) : IsDigit(*text) ? *text - '0' : -1;
    if (digit < 0) break;
    if (digit >= base) return false;
    value = value * base + digit;
    if (value > kInaddrNone) return false;
  }
  return true;
}

}  // namespace

std::uint32_t InetAddr(const char* text) {
  if (text == nullptr) return kInaddrNone;
  // Winsock's one exception to "a number first": a lone space is 0.0.0.0.
  if (text[0] == ' ' && text[1] == '\0') return 0;
  std::uint64_t parts[4];
  int count = 0;
  for (;;) {
    if (!ReadPart(text, parts[count])) return kInaddrNone;
    ++count;
    if (*text != '.') break;
    if (count == 4) return kInaddrNone;
    ++text;
  }
  if (*text != '\0' && !IsSpace(*text)) return kInaddrNone;
  std::uint64_t last = parts[count - 1];
  std::uint64_t limit = count == 1 ? 0xffffffffu : count == 2 ? 0xffffffu : count == 3 ? 0xffffu : 0xffu;
  if (last > limit) return kInaddrNone;
  std::uint32_t host = static_cast<std::uint32_t>(last);
  for (int i = 0; i < count - 1; ++i) {
    if (parts[i] > 0xff) return kInaddrNone;
    host |= static_cast<std::uint32_t>(parts[i]) << (24 - 8 * i);
  }
  return htonl(host);
}

void InetNtoa(std::uint32_t address, char out[16]) {
  std::uint32_t host = ntohl(address);
  std::snprintf(out, 16, "%u.%u.%u.%u", host >> 24, (host >> 16) & 0xff, (host >> 8) & 0xff, host & 0xff);
}

}  // namespace ql::platform
