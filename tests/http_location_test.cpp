#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "http/dot_segments.h"
#include "http/location.h"
#include "http/web_url.h"

namespace ql::http {
namespace {

WebUrl Parsed(const std::string& text) {
  WebUrl url;
  EXPECT_TRUE(ParseWebUrl(text, url)) << text;
  return url;
}

// Empty: the location is refused.
std::string Resolved(const std::string& base, const std::string& location) {
  WebUrl result;
  if (!ResolveLocation(Parsed(base), location, result)) return "";
  return UrlForReport(result);
}

TEST(HttpLocation, ResolvesTheReferenceExamplesAgainstAHierarchicalBase) {
  const std::string base = "http://a/b/c/d;p?q";
  const std::pair<std::string, std::string> cases[] = {
      {"g", "http://a/b/c/g"},
      {"./g", "http://a/b/c/g"},
      {"g/", "http://a/b/c/g/"},
      {"/g", "http://a/g"},
      {"//g", "http://g/"},
      {"?y", "http://a/b/c/d;p?y"},
      {"g?y", "http://a/b/c/g?y"},
      {"#s", "http://a/b/c/d;p?q"},
      {"g#s", "http://a/b/c/g"},
      {"g?y#s", "http://a/b/c/g?y"},
      {";x", "http://a/b/c/;x"},
      {"g;x", "http://a/b/c/g;x"},
      {"g;x?y#s", "http://a/b/c/g;x?y"},
      {"", "http://a/b/c/d;p?q"},
      {".", "http://a/b/c/"},
      {"./", "http://a/b/c/"},
      {"..", "http://a/b/"},
      {"../", "http://a/b/"},
      {"../g", "http://a/b/g"},
      {"../..", "http://a/"},
      {"../../", "http://a/"},
      {"../../g", "http://a/g"},
      {"../../../g", "http://a/g"},
      {"../../../../g", "http://a/g"},
      {"/./g", "http://a/g"},
      {"/../g", "http://a/g"},
      {"g.", "http://a/b/c/g."},
      {".g", "http://a/b/c/.g"},
      {"g..", "http://a/b/c/g.."},
      {"..g", "http://a/b/c/..g"},
      {"./../g", "http://a/b/g"},
      {"./g/.", "http://a/b/c/g/"},
      {"g/./h", "http://a/b/c/g/h"},
      {"g/../h", "http://a/b/c/h"},
      {"g;x=1/./y", "http://a/b/c/g;x=1/y"},
      {"g;x=1/../y", "http://a/b/c/y"},
      {"g?y/./x", "http://a/b/c/g?y/./x"},
      {"g?y/../x", "http://a/b/c/g?y/../x"},
      {"g#s/./x", "http://a/b/c/g"},
      {"g#s/../x", "http://a/b/c/g"},
      // Another scheme, and the same scheme without "//", name no http URL.
      {"g:h", ""},
      {"http:g", ""},
  };
  for (const auto& [location, expected] : cases) {
    SCOPED_TRACE(location);
    EXPECT_EQ(Resolved(base, location), expected);
  }
}

TEST(HttpLocation, AbsoluteAndSchemeRelativeLocations) {
  const struct {
    std::string base;
    std::string location;
    std::string expected;
  } cases[] = {
      {"http://a/b", "HTTPS://Other:8443/x/../y?z#f", "https://Other:8443/y?z"},
      {"https://a/b", "http://a/b", "http://a/b"},
      {"https://a:8443/b", "//c/d", "https://c/d"},
      {"http://a/b", "//[::1]:81", "http://[::1]:81/"},
      {"http://a/b", "http://c?q", "http://c/?q"},
      {"http://a/b", "http://c/..", "http://c/"},
      {"http://a/b", "mailto:x@a", ""},
      {"http://a/b", "javascript:alert(1)", ""},
      {"http://a/b", "ftp://a/b", ""},
      {"http://a/b", "http://bad host/", ""},
      {"http://a/b", "http://a:0/", ""},
      {"http://a/b", "//", ""},
      {"http://a/b", "localhost:8080/x", ""},
      // A colon after the first "/" does not make a scheme.
      {"http://a/b/c", "d/e:f", "http://a/b/d/e:f"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.base + " + " + c.location);
    EXPECT_EQ(Resolved(c.base, c.location), c.expected);
  }
}

TEST(HttpLocation, TheLocationIsEncodedLikeAUrlOfTheHost) {
  const std::pair<std::string, std::string> cases[] = {
      {"new name\xC3\xA9.mp3", "http://a/b/new%20name%C3%A9.mp3"},
      {"/x\r\nSet-Cookie: a=b", "http://a/x%0D%0ASet-Cookie:%20a=b"},
      {"?q=%zz %41", "http://a/b/c?q=%25zz%20%41"},
      {"http://c/ d", "http://c/%20d"},
  };
  for (const auto& [location, expected] : cases) {
    SCOPED_TRACE(testing::PrintToString(location));
    EXPECT_EQ(Resolved("http://a/b/c", location), expected);
  }
}

TEST(HttpLocation, UserInfoStaysOnlyWithTheSameOrigin) {
  const struct {
    std::string base;
    std::string location;
    bool kept;
  } cases[] = {
      {"http://u:p@a/b", "c", true},
      {"http://u:p@a/b", "/c?d", true},
      {"http://u:p@a/b", "?d", true},
      {"http://u:p@a/b", "//A:80/c", true},
      {"http://u:p@a/b", "http://A/c", true},
      {"http://u:p@a/b", "//b/c", false},
      {"http://u:p@a/b", "http://a:81/c", false},
      {"http://u:p@a/b", "https://a/c", false},
      {"https://u:p@a/b", "http://a/c", false},
      {"http://u:p@a/b", "http://evil/c", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.base + " + " + c.location);
    WebUrl result;
    ASSERT_TRUE(ResolveLocation(Parsed(c.base), c.location, result));
    EXPECT_EQ(result.has_user_info, c.kept);
    EXPECT_EQ(result.user, c.kept ? "u" : "");
    EXPECT_EQ(result.password, c.kept ? "p" : "");
  }
}

TEST(HttpLocation, UserInfoWrittenInTheLocationIsItsOwn) {
  WebUrl result;
  ASSERT_TRUE(ResolveLocation(Parsed("http://u:p@a/b"), "http://v:q%21@c/d", result));
  EXPECT_TRUE(result.has_user_info);
  EXPECT_EQ(result.user, "v");
  EXPECT_EQ(result.password, "q!");
  ASSERT_TRUE(ResolveLocation(Parsed("http://a/b"), "//w@a/d", result));
  EXPECT_EQ(result.user, "w");
}

// Where one reader takes "\\" for "/" and another does not, they find two
// different hosts: refused. A backslash in the path names no host.
TEST(HttpLocation, ABackslashWhereTheAuthorityIsIsRefused) {
  const std::pair<std::string, bool> cases[] = {
      {"http://127.0.0.1:81\\@evil/x", true},
      {"http://u\\:p@h/x", true},
      {"HTTPS://h\\/x", true},
      {"//127.0.0.1:81\\@evil/x", true},
      {"\\\\evil/x", true},
      {"/\\evil/x", true},
      {"\\/evil/x", true},
      {"http:\\\\evil/x", true},
      {"http:/\\evil/x", true},
      {"http://h/a\\b", false},
      {"/a\\b?c\\d", false},
      {"a\\b", false},
      {"\\a", false},
      {"http://h/x#\\@evil", false},
  };
  for (const auto& [location, refused] : cases) {
    SCOPED_TRACE(testing::PrintToString(location));
    EXPECT_EQ(HasBackslashAuthority(location), refused);
    WebUrl result;
    result.host = "untouched";
    if (refused) {
      EXPECT_FALSE(ResolveLocation(Parsed("http://a/b"), location, result));
      EXPECT_EQ(result.host, "untouched");
    } else {
      EXPECT_TRUE(ResolveLocation(Parsed("http://a/b"), location, result));
      EXPECT_NE(result.host, "evil");
    }
  }
}

TEST(HttpLocation, RefusalLeavesTheResultUntouched) {
  WebUrl result;
  result.host = "untouched";
  EXPECT_FALSE(ResolveLocation(Parsed("http://a/b"), "data:text/plain,x", result));
  EXPECT_EQ(result.host, "untouched");
}

TEST(HttpLocation, RemoveDotSegments) {
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"/", "/"},
      {"/a/b/c/./../../g", "/a/g"},
      {"mid/content=5/../6", "mid/6"},
      {"/..", "/"},
      {"/../..", "/"},
      {"/a/..", "/"},
      {"/a/.", "/a/"},
      {"/a//../b", "/a/b"},
      {"/.a/..b/...", "/.a/..b/..."},
      {"/a/%2E%2E/b", "/a/%2E%2E/b"},
  };
  for (const auto& [path, expected] : cases) {
    SCOPED_TRACE(path);
    EXPECT_EQ(RemoveDotSegments(path), expected);
  }
}

}  // namespace
}  // namespace ql::http
