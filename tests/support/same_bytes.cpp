/*
 * Compares two byte strings and explains a mismatch with both lengths, the first differing offset
 * and up to eight bytes of hex from each side.
 */
#include "support/same_bytes.h"

#include <algorithm>
#include <cstdio>

namespace ql::test {
namespace {

std::string Hex(const std::string& bytes, std::size_t at) {
  std::string out;
  char piece[4];
  for (std::size_t i = at; i < bytes.size() && i < at + 8; ++i) {
    // Two digits, a space and the terminator fill piece exactly; the cast keeps bytes from 0x80 up
    // from being sign-extended into more digits.
    std::snprintf(piece, sizeof piece, "%02x ", static_cast<unsigned char>(bytes[i]));
    out += piece;
  }
  return out.empty() ? "(end)" : out;
}

}  // namespace

testing::AssertionResult SameBytes(const std::string& actual, const std::string& expected) {
  std::size_t common = std::min(actual.size(), expected.size());
  std::size_t at = 0;
  while (at < common && actual[at] == expected[at]) ++at;
  // When one string is a prefix of the other, at stops at the shorter length: "ab" against "abc"
  // reports offset 2 and "(end)".
  if (at == common && actual.size() == expected.size()) return testing::AssertionSuccess();
  return testing::AssertionFailure() << actual.size() << " bytes where " << expected.size()
                                     << " were expected; first difference at offset " << at << ": " << Hex(actual, at)
                                     << "instead of " << Hex(expected, at);
}

}  // namespace ql::test
