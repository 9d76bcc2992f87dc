/*
 * Packs each three bytes into 24 bits and writes them as four base64 digits.
 */
#include "base64.h"

namespace quillon_cli {

std::string BasicCredentials(const std::string& text) {
  static const char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out = "Basic ";
  for (std::size_t i = 0; i < text.size(); i += 3) {
    unsigned group = static_cast<unsigned char>(text[i]) << 16;
    // Where char is signed, an uncast byte above 127 would set the bits of earlier bytes too.
    if (i + 1 < text.size()) group |= static_cast<unsigned char>(text[i + 1]) << 8;
    if (i + 2 < text.size()) group |= static_cast<unsigned char>(text[i + 2]);
    out += kDigits[(group >> 18) & 63];
    out += kDigits[(group >> 12) & 63];
    // Missing bytes become padding: "a:" ends as "YTo=", a lone "a" as "YQ==".
    out += i + 1 < text.size() ? kDigits[(group >> 6) & 63] : '=';
    out += i + 2 < text.size() ? kDigits[group & 63] : '=';
  }
  return out;
}

}  // namespace quillon_cli
