/*
 * Searches, cuts and trims byte strings, clamping counts to the text's length instead of failing;
 * the trims and the lower-casing change the text in place.
 */
#include "http/text.h"

#include <algorithm>

namespace ql::http {

bool IsWhiteSpace(char byte) { return byte == ' ' || (byte >= '\t' && byte <= '\r'); }

std::size_t Find(const std::string& text, const std::string& needle, std::size_t start) {
  return text.find(needle, start);
}

// substr stops at the end of the text, so a count of kNotFound gives the whole text and callers
// can pass a failed find straight in.
std::string Left(const std::string& text, std::size_t count) { return text.substr(0, count); }

std::string Right(const std::string& text, std::size_t count) {
  if (count >= text.size()) return text;
  return text.substr(text.size() - count);
}

std::string Mid(const std::string& text, long long first, long long count) {
  if (first < 0) first = 0;
  if (count < 0) count = 0;
  auto start = static_cast<unsigned long long>(first);
  if (start >= text.size()) return std::string();
  // start is below the size here, so this cannot wrap: Mid("abcde", 3, 10) has 2 bytes available
  // and gives "de".
  std::size_t available = text.size() - static_cast<std::size_t>(start);
  std::size_t length = std::min<unsigned long long>(static_cast<unsigned long long>(count), available);
  return text.substr(static_cast<std::size_t>(start), length);
}

void TrimLeft(std::string& text) {
  auto kept = std::find_if_not(text.begin(), text.end(), IsWhiteSpace);
  text.erase(text.begin(), kept);
}

void TrimRight(std::string& text) {
  auto kept = std::find_if_not(text.rbegin(), text.rend(), IsWhiteSpace);
  // base() points just past the last byte kept; for text that is all white space it is begin(),
  // and everything goes.
  text.erase(kept.base(), text.end());
}

void Trim(std::string& text) {
  TrimLeft(text);
  TrimRight(text);
}

void ToLower(std::string& text) {
  for (char& byte : text) {
    if (byte == '\0') break;
    if (byte >= 'A' && byte <= 'Z') byte = static_cast<char>(byte + ('a' - 'A'));
  }
}

}  // namespace ql::http
