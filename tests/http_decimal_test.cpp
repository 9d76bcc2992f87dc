#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <utility>

#include "http/decimal.h"

namespace ql::http {
namespace {

constexpr std::int32_t kIntMax = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t kIntMin = std::numeric_limits<std::int32_t>::min();
constexpr std::int64_t kInt64Min = std::numeric_limits<std::int64_t>::min();

TEST(HttpDecimal, ReadInt32ReadsLikeAtoiAndSaturatesOutOfRange) {
  const std::pair<std::string, std::int32_t> cases[] = {
      {"", 0},
      {"abc", 0},
      {"  42x", 42},
      {"\t\n\v\f\r 3", 3},
      {"\xA0"
       "3",
       0},  // 0xA0 is not white space
      {"-17", -17},
      {"+5", 5},
      {"- 5", 0},
      {"+-5", 0},
      {"8080:9", 8080},
      {"2147483647", kIntMax},
      {"2147483648", kIntMax},
      {"-2147483648", kIntMin},
      {"-2147483649", kIntMin},
      {"99999999999999999999999999999", kIntMax},
      {"-99999999999999999999999999999", kIntMin},
      {"0000000000000000000000000000070000", 70000},
  };
  for (const auto& [text, expected] : cases) {
    SCOPED_TRACE(testing::PrintToString(text));
    EXPECT_EQ(ReadInt32(text), expected);
  }
}

TEST(HttpDecimal, ReadInt64WrapsModuloTwoToThe64) {
  const std::pair<std::string, std::int64_t> cases[] = {
      {"", 0},
      {"12abc", 12},
      {"-5", -5},
      {"  +7", 7},
      {"99999999999", 99999999999LL},
      {"9223372036854775807", std::numeric_limits<std::int64_t>::max()},
      {"9223372036854775808", kInt64Min},
      {"-9223372036854775808", kInt64Min},
      {"18446744073709551615", -1},
      {"18446744073709551616", 0},
      {"18446744073709551617", 1},
      {"-18446744073709551615", 1},
  };
  for (const auto& [text, expected] : cases) {
    SCOPED_TRACE(testing::PrintToString(text));
    EXPECT_EQ(ReadInt64Wrapping(text), expected);
  }
}

TEST(HttpDecimal, OnlyBlanksAMinusAndDigitsMakeADecimalNumber) {
  const std::pair<std::string, bool> cases[] = {
      {"1000", true}, {" \t1000 ", true}, {"-5", true},     {"0", true},      {"18446744073709551616", true},
      {"", false},    {"  ", false},      {"abc", false},   {"0x3e8", false}, {"12abc", false},
      {"+5", false},  {"-", false},       {"1 000", false}, {"--5", false},   {"1e3", false},
  };
  for (const auto& [text, expected] : cases) {
    SCOPED_TRACE(testing::PrintToString(text));
    EXPECT_EQ(IsDecimalNumber(text), expected);
  }
}

}  // namespace
}  // namespace ql::http
