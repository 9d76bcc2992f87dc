#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "http/declared_length.h"

namespace ql::http {
namespace {

constexpr std::int64_t kNone = -1;  // no length declared

// The Content-Length fields of a head, each given as a whole line.
TEST(HttpDeclaredLength, OnlyPlainLengthsThatAgreeAreALength) {
  const struct {
    std::string fields;
    std::int64_t length;
  } cases[] = {
      {"Content-Length: 1000", 1000},
      {"content-length:\t 0012 ", 12},
      {"Content-Length: 0", 0},
      {"Content-Length: 9223372036854775807", 9223372036854775807LL},
      {"Content-Length: 10\r\nContent-Length: 10", 10},
      {"Content-Length: 10\r\nCONTENT-LENGTH: 010", 10},
      {"", kNone},
      {"Content-Length:", kNone},
      {"Content-Length: -5", kNone},
      {"Content-Length: -0", kNone},
      {"Content-Length: +5", kNone},
      {"Content-Length: 12abc", kNone},
      {"Content-Length: 0x3e8", kNone},
      {"Content-Length: 1 000", kNone},
      {"Content-Length: 10, 10", kNone},
      {"Content-Length: 9223372036854775808", kNone},
      {"Content-Length: 18446744073709551616", kNone},
      {"Content-Length: 99999999999999999999999", kNone},
      // Neither of two that disagree is believed, whichever comes last.
      {"Content-Length: 10\r\nContent-Length: 20", kNone},
      {"Content-Length: 20\r\nContent-Length: 10", kNone},
      {"Content-Length: 10\r\nContent-Length: x", kNone},
      {"Content-Length: 10\r\nContent-Length:", kNone},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.fields));
    HttpResponse response;
    response.Feed("HTTP/1.1 200 OK\r\n" + c.fields + (c.fields.empty() ? "" : "\r\n") + "\r\n");
    std::int64_t length = 42;
    EXPECT_EQ(c.length != kNone, DeclaredLength(response, length));
    EXPECT_EQ(c.length != kNone ? c.length : 42, length);
  }
}

}  // namespace
}  // namespace ql::http
