#include <gtest/gtest.h>

#include <string>

#include "http/status_line.h"

namespace ql::http {
namespace {

TEST(HttpStatusLine, OnlyAnHttpVersionAndThreeDigitsOpenAnAnswer) {
  const struct {
    std::string head;
    int status;  // 0: not a status line
    const char* version;
  } cases[] = {
      {"HTTP/1.1 200 OK\r\n\r\n", 200, "HTTP/1.1"},
      {"HTTP/1.0 206 Partial Content\r\nX: y\r\n", 206, "HTTP/1.0"},
      {"HTTP/1.1 404\r\n", 404, "HTTP/1.1"},
      {"HTTP/1.1 100 \n", 100, "HTTP/1.1"},
      {"HTTP/2.0 701 Odd: reason\r\n", 701, "HTTP/2.0"},
      {"", 0, ""},
      {"garbage\r\n\r\n", 0, ""},
      {"HTTP/1.1 200 OK", 0, ""},  // never ended
      {"\r\nHTTP/1.1 200 OK\r\n", 0, ""},
      {"http/1.1 200 OK\r\n", 0, ""},
      {"HTTP/1.1 20 OK\r\n", 0, ""},
      {"HTTP/1.1 2000 OK\r\n", 0, ""},
      {"HTTP/1.1 099 OK\r\n", 0, ""},
      {"HTTP/1.1  200 OK\r\n", 0, ""},
      {"HTTP/1.1 2x0 OK\r\n", 0, ""},
      {"HTTP/1.1 200\tOK\r\n", 0, ""},
      {"HTTP/11 200 OK\r\n", 0, ""},
      {"HTTP/1.10 200 OK\r\n", 0, ""},
      {"ICY 200 OK\r\n", 0, ""},
      {" HTTP/1.1 200 OK\r\n", 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.head));
    StatusLine line;
    line.status = -7;
    EXPECT_EQ(c.status != 0, ReadStatusLine(c.head, line));
    EXPECT_EQ(c.status != 0 ? c.status : -7, line.status);
    EXPECT_EQ(c.version, line.version);
  }
}

}  // namespace
}  // namespace ql::http
