#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "http/header_map.h"
#include "http/status_table.h"
#include "http/text.h"

namespace ql::http {
namespace {

TEST(HttpText, FindReportsFirstWholeOccurrenceAtOrAfterStart) {
  struct Case {
    std::string text, needle;
    std::size_t start, expected;
  };
  const Case cases[] = {
      {"a:b:c", ":", 0, 1},
      {"a:b:c", ":", 2, 3},
      {"abc", ":", 0, kNotFound},
      {"a/b", "/", 3, kNotFound},   // start at the end
      {"a/b", "/", 99, kNotFound},  // start beyond the end
      {"x http://", "http://", 0, 2},
      {"http:/", "http://", 0, kNotFound},  // fewer bytes remain than the needle has
      {"abc", "", 3, 3},                    // an empty needle at the end is found
      {"abc", "", 4, kNotFound},
      {std::string("a\0:", 3), ":", 0, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text + " / " + c.needle + " @" + std::to_string(c.start));
    EXPECT_EQ(Find(c.text, c.needle, c.start), c.expected);
  }
}

TEST(HttpText, LeftRightMidClampToTheText) {
  EXPECT_EQ(Right("abc", 5), "abc");
  EXPECT_EQ(Right("abcd", 2), "cd");
  EXPECT_EQ(Right("abcd", 0), "");
  EXPECT_EQ(Left("abc", 0), "");
  EXPECT_EQ(Left("abc", 2), "ab");
  EXPECT_EQ(Left("abc", 9), "abc");

  struct Case {
    long long first, count;
    std::string expected;
  };
  const Case mids[] = {
      {2, 10, "cd"},          {4, 1, ""},         {5, 1, ""}, {-3, 2, "ab"}, {1, -4, ""}, {1, 2, "bc"},
      {0, 1LL << 40, "abcd"}, {1LL << 40, 1, ""},
  };
  for (const Case& c : mids) {
    SCOPED_TRACE(std::to_string(c.first) + "," + std::to_string(c.count));
    EXPECT_EQ(Mid("abcd", c.first, c.count), c.expected);
  }
}

TEST(HttpText, TrimRemovesExactlyTheSixWhiteSpaceBytes) {
  struct Case {
    std::string text, left, right, both;
  };
  const Case cases[] = {
      {" \t\r ", "", "", ""},
      {"  a b\t", "a b\t", "  a b", "a b"},
      {"\n\v\fx\f\v\n", "x\f\v\n", "\n\v\fx", "x"},
      {"\xA0x\xA0", "\xA0x\xA0", "\xA0x\xA0", "\xA0x\xA0"},  // 0xA0 is not white space
      {std::string("\0x\0", 3), std::string("\0x\0", 3), std::string("\0x\0", 3), std::string("\0x\0", 3)},
      {"", "", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.text));
    std::string left = c.text, right = c.text, both = c.text;
    TrimLeft(left);
    TrimRight(right);
    Trim(both);
    EXPECT_EQ(left, c.left);
    EXPECT_EQ(right, c.right);
    EXPECT_EQ(both, c.both);
  }
}

TEST(HttpText, ToLowerChangesOnlyAsciiCapitalsUpToTheFirstZero) {
  const std::pair<std::string, std::string> cases[] = {
      {"Content-Length", "content-length"},
      {"\xC4\x42", "\xC4\x62"},
      {"@[`{AZ", "@[`{az"},
      {"", ""},
      {std::string("AB\0CD", 5), std::string("ab\0CD", 5)},
  };
  for (const auto& [text, expected] : cases) {
    SCOPED_TRACE(testing::PrintToString(text));
    std::string lowered = text;
    ToLower(lowered);
    EXPECT_EQ(lowered, expected);
  }
}

std::vector<std::string> KeysOf(const HeaderMap& map) {
  std::vector<std::string> keys;
  for (const auto& entry : map) keys.push_back(entry.first);
  return keys;
}

TEST(HttpHeaderMap, IteratesInUnsignedByteOrderOfKeys) {
  HeaderMap map;
  for (const char* key : {"host", "\xE9t\xE9", "accept", "content-lengthx", "RANGE", "content-length", "zzz", ""}) {
    map.Set(key, "v");
  }
  const std::vector<std::string> expected = {"",     "RANGE", "accept",   "content-length", "content-lengthx",
                                             "host", "zzz",   "\xE9t\xE9"};
  EXPECT_EQ(KeysOf(map), expected);
  EXPECT_EQ(map.size(), expected.size());
}

TEST(HttpHeaderMap, SetReplacesValueInPlaceAndGetOfMissingKeyIsEmpty) {
  HeaderMap map;
  map.Set("host", "a");
  map.Set("accept", "x");
  map.Set("host", "b");
  map.Set("empty", "");
  EXPECT_EQ(map.size(), 3u);
  EXPECT_EQ(map.Get("host"), "b");
  EXPECT_EQ(map.Get("Host"), "");  // keys are compared by their exact bytes
  EXPECT_EQ(map.Get("never-set"), "");
  EXPECT_EQ(map.Get("empty"), "");
  EXPECT_EQ(KeysOf(map), (std::vector<std::string>{"accept", "empty", "host"}));
}

TEST(HttpStatusTable, MapsListedStatusesAndGivesMinusOneForOthers) {
  const std::pair<int, int> cases[] = {
      {200, 0},    {206, 0},    {400, -101}, {401, -102}, {402, -103}, {404, -104}, {406, -105},
      {412, -106}, {416, -107}, {500, -108}, {501, -109}, {602, -110}, {701, -111}, {403, -1},
      {405, -1},   {503, -1},   {302, -1},   {0, -1},     {-1, -1},    {-404, -1},  {2147483647, -1},
  };
  for (const auto& [status, error] : cases) {
    SCOPED_TRACE(status);
    EXPECT_EQ(StatusToError(status), error);
    // Refused for its status, a 200 or 206 the request could not take is -1.
    EXPECT_EQ(RefusedStatusCode(status), error != 0 ? error : -1);
  }
}

}  // namespace
}  // namespace ql::http
