/*
 * Reads decimal text in four ways that differ in how they treat overflow and trailing bytes.
 * ReadInt32 and ReadInt64Wrapping share ReadSign, stop at the first non-digit and always give a
 * number; the first saturates, the second wraps. ReadLength and IsDecimalNumber must reach the end
 * of the text and report failure instead.
 */
#include "http/decimal.h"

#include <cstddef>
#include <limits>

#include "http/text.h"

namespace ql::http {
namespace {

bool IsDigit(char byte) { return byte >= '0' && byte <= '9'; }

// Skips white space and reads the sign; returns the position of the first digit.
std::size_t ReadSign(const std::string& text, bool& negative) {
  std::size_t position = 0;
  while (position < text.size() && IsWhiteSpace(text[position])) ++position;
  negative = false;
  if (position < text.size() && (text[position] == '+' || text[position] == '-')) {
    negative = text[position] == '-';
    ++position;
  }
  return position;
}

// Maps the upper half of the unsigned range to negatives without an out-of-range cast: all ones
// gives ~bits = 0 and so -1, and 2^63 gives -(2^63 - 1) - 1, the smallest value.
std::int64_t FromTwosComplement(std::uint64_t bits) {
  if (bits <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
    return static_cast<std::int64_t>(bits);
  }
  return -static_cast<std::int64_t>(~bits) - 1;
}

}  // namespace

std::int32_t ReadInt32(const std::string& text) {
  bool negative = false;
  std::size_t position = ReadSign(text, negative);
  // One past INT_MAX is enough to know a value saturates either way.
  constexpr std::int64_t kCeiling = std::int64_t(std::numeric_limits<std::int32_t>::max()) + 1;
  std::int64_t magnitude = 0;
  for (; position < text.size() && IsDigit(text[position]); ++position) {
    magnitude = magnitude * 10 + (text[position] - '0');
    // Clamping at every digit keeps the next multiplication far inside 64 bits, however many
    // digits follow.
    if (magnitude > kCeiling) magnitude = kCeiling;
  }
  std::int64_t value = negative ? -magnitude : magnitude;
  // The ceiling 2147483648 is one too many when positive, but exactly INT_MIN once negated.
  if (value > std::numeric_limits<std::int32_t>::max()) return std::numeric_limits<std::int32_t>::max();
  if (value < std::numeric_limits<std::int32_t>::min()) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(value);
}

std::int64_t ReadInt64Wrapping(const std::string& text) {
  bool negative = false;
  std::size_t position = ReadSign(text, negative);
  std::uint64_t value = 0;
  for (; position < text.size() && IsDigit(text[position]); ++position) {
    value = value * 10 + static_cast<std::uint64_t>(text[position] - '0');
  }
  // Negation in unsigned arithmetic, which is defined for every value, 0 and 2^63 included.
  if (negative) value = ~value + 1;
  return FromTwosComplement(value);
}

bool ReadLength(const std::string& text, std::int64_t& out) {
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  std::size_t position = 0;
  while (position < text.size() && IsWhiteSpace(text[position])) ++position;
  const std::size_t digits = position;
  std::int64_t value = 0;
  for (; position < text.size() && IsDigit(text[position]); ++position) {
    const int digit = text[position] - '0';
    // Checks before the multiplication, as signed overflow would be undefined.
    if (value > (kMax - digit) / 10) return false;
    value = value * 10 + digit;
  }
  // No digit was read: empty text, blanks alone or a sign end here.
  if (position == digits) return false;
  while (position < text.size() && IsWhiteSpace(text[position])) ++position;
  if (position != text.size()) return false;
  out = value;
  return true;
}

bool IsDecimalNumber(const std::string& text) {
  std::size_t position = 0;
  while (position < text.size() && IsWhiteSpace(text[position])) ++position;
  if (position < text.size() && text[position] == '-') ++position;
  // Marks where digits must begin, so a lone "-" is refused below.
  std::size_t digits = position;
  while (position < text.size() && IsDigit(text[position])) ++position;
  if (position == digits) return false;
  while (position < text.size() && IsWhiteSpace(text[position])) ++position;
  return position == text.size();
}

}  // namespace ql::http
