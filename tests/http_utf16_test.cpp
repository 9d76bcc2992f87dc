#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "http/utf16.h"

namespace ql::http {
namespace {

TEST(HttpUtf16, ConvertsToUtf8AndReplacesLoneSurrogates) {
  struct Case {
    std::u16string units;
    std::string utf8;
  };
  const Case cases[] = {
      {u"", ""},
      {u"http://h/a b", "http://h/a b"},
      {std::u16string(u"a\0b", 3), std::string("a\0b", 3)},
      {u"\u007f\u0080", "\x7f\xC2\x80"},
      {u"\u00e9\u07ff\u0800", "\xC3\xA9\xDF\xBF\xE0\xA0\x80"},
      {u"\u20ac\uffff", "\xE2\x82\xAC\xEF\xBF\xBF"},
      {{0xD83D, 0xDE00}, "\xF0\x9F\x98\x80"},
      {{0xD800, 0xDC00}, "\xF0\x90\x80\x80"},
      {{0xDBFF, 0xDFFF}, "\xF4\x8F\xBF\xBF"},
      {{0xD800, u'a'},
       "\xEF\xBF\xBD"
       "a"},
      {{0xDC00}, "\xEF\xBF\xBD"},
      {{u'a', 0xD800}, "a\xEF\xBF\xBD"},
      {{0xD800, 0xD800, 0xDC00}, "\xEF\xBF\xBD\xF0\x90\x80\x80"},
      {{0xDC00, 0xD800}, "\xEF\xBF\xBD\xEF\xBF\xBD"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.utf8));
    EXPECT_EQ(Utf16ToUtf8(c.units.data(), c.units.size()), c.utf8);
  }
}

TEST(HttpUtf16, AnySixteenBitUnitTypeConvertsAlike) {
  const std::vector<std::uint16_t> units = {u'/', 0x00e9, 0xD83D, 0xDE00, 0xDFFF};
  EXPECT_EQ(Utf16ToUtf8(units.data(), units.size()), "/\xC3\xA9\xF0\x9F\x98\x80\xEF\xBF\xBD");
#ifdef _WIN32
  const wchar_t wide[] = L"/\u00e9";
  EXPECT_EQ(Utf16ToUtf8(wide, 2), "/\xC3\xA9");
#endif
}

}  // namespace
}  // namespace ql::http
