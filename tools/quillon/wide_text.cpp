/*
 * Converts text between UTF-8 and UTF-16 in both directions, one code point at a time. Going to
 * UTF-16, a decoder reads each code point and advances the caller's index, and the loop writes one
 * or two units. Going back, surrogate pairs are joined before the code point is encoded as one to
 * four bytes. Malformed input never stops either direction; it turns into U+FFFD.
 */
#include "wide_text.h"

namespace quillon_cli {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

bool IsContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// Decodes the code point starting at text[i] and moves i past it.
char32_t NextCodePoint(const std::string& text, std::size_t& i) {
  auto lead = static_cast<unsigned char>(text[i++]);
  if (lead < 0x80) return lead;
  int extra = 0;
  char32_t value = 0;
  char32_t smallest = 0;
  if ((lead & 0xE0) == 0xC0) {
    extra = 1, value = lead & 0x1F, smallest = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    extra = 2, value = lead & 0x0F, smallest = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    extra = 3, value = lead & 0x07, smallest = 0x10000;
  } else {
    return kReplacement;
  }
  for (int k = 0; k < extra; ++k) {
    // The byte that breaks the sequence is not consumed, so it is decoded next as a lead: C3 41
    // gives U+FFFD, then "A".
    if (i >= text.size() || !IsContinuation(static_cast<unsigned char>(text[i]))) return kReplacement;
    value = (value << 6) | (static_cast<unsigned char>(text[i++]) & 0x3F);
  }
  // Overlong forms, surrogates and values past U+10FFFF are not characters.
  if (value < smallest || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return kReplacement;
  return value;
}

}  // namespace

std::vector<QL_WCHAR> Utf16FromUtf8(const std::string& text) {
  std::vector<QL_WCHAR> wide;
  // Enough for any input: no byte yields more than one unit, and the extra one is the terminator.
  wide.reserve(text.size() + 1);
  std::size_t i = 0;
  while (i < text.size()) {
    char32_t c = NextCodePoint(text, i);
    if (c < 0x10000) {
      wide.push_back(static_cast<QL_WCHAR>(c));
    } else {
      // U+1F600 leaves 0xF600 here, whose top bits 0x3D give D83D and low ten bits 0x200 give
      // DE00.
      c -= 0x10000;
      wide.push_back(static_cast<QL_WCHAR>(0xD800 + (c >> 10)));
      wide.push_back(static_cast<QL_WCHAR>(0xDC00 + (c & 0x3FF)));
    }
  }
  wide.push_back(0);
  return wide;
}

}  // namespace quillon_cli

namespace quillon_cli {
namespace {

void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

}  // namespace

std::string Utf8FromUtf16(const QL_WCHAR* text, std::size_t count) {
  std::string out;
  for (std::size_t i = 0; i < count && text[i] != 0; ++i) {
    char32_t c = static_cast<char16_t>(text[i]);
    // The i + 1 < count test keeps the look-ahead in bounds, so a high surrogate in the last unit
    // becomes U+FFFD.
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < count && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (static_cast<char16_t>(text[++i]) - 0xDC00);
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = 0xFFFD;
    }
    AppendUtf8(out, c);
  }
  return out;
}

}  // namespace quillon_cli
