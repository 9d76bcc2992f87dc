// Wide text as the host passes it (16-bit units, UTF-16) turned into the
// UTF-8 bytes a URL is parsed from.
#pragma once

#include <cstddef>
#include <string>

namespace ql::http {

// Reads count units (a zero unit is converted like any other). A surrogate
// without its partner becomes U+FFFD, so every input gives well-formed UTF-8.
std::string Utf16ToUtf8(const char16_t* units, std::size_t count);

// For wchar_t on Windows and any other 16-bit unit type the host uses.
template <typename Unit>
std::string Utf16ToUtf8(const Unit* units, std::size_t count) {
  static_assert(sizeof(Unit) == sizeof(char16_t), "16-bit units only");
  std::u16string copy(count, u'\0');
  for (std::size_t i = 0; i < count; ++i) copy[i] = static_cast<char16_t>(units[i]);
  return Utf16ToUtf8(copy.data(), count);
}

}  // namespace ql::http
