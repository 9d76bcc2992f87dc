/*
 * Converts between raw bytes and "%XX" escapes. Encoding and decoding share StartsEscape, so they
 * agree on which "%" begins an escape.
 */
#include "http/percent_encoding.h"

#include <cstddef>

namespace ql::http {
namespace {

// Expects a hex digit, which StartsEscape has checked; any other byte would fall through to the
// last line.
int HexValue(char byte) {
  if (byte >= '0' && byte <= '9') return byte - '0';
  if (byte >= 'a' && byte <= 'f') return byte - 'a' + 10;
  return byte - 'A' + 10;
}

bool StartsEscape(const std::string& text, std::size_t at) {
  return text[at] == '%' && at + 2 < text.size() && IsHexDigit(text[at + 1]) && IsHexDigit(text[at + 2]);
}

}  // namespace

bool IsHexDigit(char byte) {
  return (byte >= '0' && byte <= '9') || (byte >= 'a' && byte <= 'f') || (byte >= 'A' && byte <= 'F');
}

void EncodeTarget(const std::string& text, std::string& target) {
  static const char kHex[] = "0123456789ABCDEF";
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Unsigned, because a negative char would shift to an index outside kHex.
    auto value = static_cast<unsigned char>(text[i]);
    bool printable = value > 0x20 && value < 0x7f;
    if (printable && (value != '%' || StartsEscape(text, i))) {
      target += text[i];
    } else {
      target += '%';
      target += kHex[value >> 4];
      target += kHex[value & 0x0f];
    }
  }
}

std::string PercentDecode(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (StartsEscape(text, i)) {
      out += static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
      // Skips the two digits, so decoding is a single pass: "%2541" becomes "%41", not "A".
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

}  // namespace ql::http
