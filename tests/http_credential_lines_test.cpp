#include <gtest/gtest.h>

#include <string>

#include "http/credential_lines.h"

namespace ql::http {
namespace {

TEST(HttpCredentialLines, TheHostsCredentialsGoAndEveryOtherLineStays) {
  const struct {
    std::string text;
    std::string kept;
  } cases[] = {
      {"", ""},
      {"User-Agent: x\r\nAccept: */*", "User-Agent: x\r\nAccept: */*"},
      {"Authorization: Bearer t", ""},
      {"authorization:Basic a\r\nX-A: 1\r\nCOOKIE: s=1\r\nX-B: 2\r\n Proxy-Authorization : Basic b",
       "X-A: 1\r\nX-B: 2"},
      {"Cookie2: a\r\nX-Cookie: b\r\nSet-Cookie: c\r\nAuthorization-Hint: d",
       "Cookie2: a\r\nX-Cookie: b\r\nSet-Cookie: c\r\nAuthorization-Hint: d"},
      // A lone LF does not end a line, so what follows it shares the line's fate.
      {"Cookie: a\nX-A: 1\r\nX-B: 2", "X-B: 2"},
      {"X-A: 1\nCookie: a", "X-A: 1\nCookie: a"},
      {"no colon here\r\nCookie: a", "no colon here"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.text));
    EXPECT_EQ(c.kept, WithoutCredentialLines(c.text));
  }
}

}  // namespace
}  // namespace ql::http
