#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>

#include "http/host_grammar.h"
#include "http/web_url.h"

namespace ql::http {
namespace {

constexpr WebScheme kHttp = WebScheme::kHttp;
constexpr WebScheme kHttps = WebScheme::kHttps;
constexpr HostKind kName = HostKind::kName;
constexpr HostKind kIpv4 = HostKind::kIpv4;
constexpr HostKind kIpv6 = HostKind::kIpv6;

struct AcceptedUrl {
  std::string url;
  WebScheme scheme;
  HostKind kind;
  std::string host;
  std::uint16_t port;
  std::string target;
  bool has_user_info = false;
  std::string user = "";
  std::string password = "";
};

void PrintTo(const AcceptedUrl& c, std::ostream* out) { *out << testing::PrintToString(c.url); }

class WebUrlAccepted : public testing::TestWithParam<AcceptedUrl> {};

TEST_P(WebUrlAccepted, SplitsIntoItsParts) {
  const AcceptedUrl& c = GetParam();
  WebUrl url;
  ASSERT_TRUE(ParseWebUrl(c.url, url));
  EXPECT_EQ(url.scheme, c.scheme);
  EXPECT_EQ(url.host_kind, c.kind);
  EXPECT_EQ(url.host, c.host);
  EXPECT_EQ(url.port, c.port);
  EXPECT_EQ(url.target, c.target);
  EXPECT_EQ(url.has_user_info, c.has_user_info);
  EXPECT_EQ(url.user, c.user);
  EXPECT_EQ(url.password, c.password);
}

INSTANTIATE_TEST_SUITE_P(
    Hosts, WebUrlAccepted,
    testing::Values(AcceptedUrl{"http://example.com", kHttp, kName, "example.com", 80, "/"},
                    AcceptedUrl{"HTTPS://Example.COM", kHttps, kName, "Example.COM", 443, "/"},
                    AcceptedUrl{"hTtP://a.b-c_d.example:8080/x?y=1#frag", kHttp, kName, "a.b-c_d.example", 8080,
                                "/x?y=1"},
                    AcceptedUrl{"http://media.example./x", kHttp, kName, "media.example.", 80, "/x"},
                    AcceptedUrl{"http://localhost:1/", kHttp, kName, "localhost", 1, "/"},
                    AcceptedUrl{"http://127.0.0.1:65535", kHttp, kIpv4, "127.0.0.1", 65535, "/"},
                    AcceptedUrl{"https://0.0.0.0:080/", kHttps, kIpv4, "0.0.0.0", 80, "/"},
                    AcceptedUrl{"http://[::1]/", kHttp, kIpv6, "::1", 80, "/"},
                    AcceptedUrl{"https://[2001:DB8::a:1]:8443/p", kHttps, kIpv6, "2001:DB8::a:1", 8443, "/p"},
                    AcceptedUrl{"http://[::ffff:127.0.0.1]?q", kHttp, kIpv6, "::ffff:127.0.0.1", 80, "/?q"}));

INSTANTIATE_TEST_SUITE_P(
    Targets, WebUrlAccepted,
    testing::Values(
        AcceptedUrl{"http://h?q=1", kHttp, kName, "h", 80, "/?q=1"},
        AcceptedUrl{"http://h#f", kHttp, kName, "h", 80, "/"},
        AcceptedUrl{"http://h/path#frag?not-a-query", kHttp, kName, "h", 80, "/path"},
        AcceptedUrl{"http://h//double/./a/../b?c/../d", kHttp, kName, "h", 80, "//double/b?c/../d"},
        AcceptedUrl{"http://h/../../x/%2E%2E/.", kHttp, kName, "h", 80, "/x/%2E%2E/"},
        AcceptedUrl{"http://h/..?q", kHttp, kName, "h", 80, "/?q"},
        AcceptedUrl{"http://h/a b/\xC3\xA9?x=\r\n", kHttp, kName, "h", 80, "/a%20b/%C3%A9?x=%0D%0A"},
        AcceptedUrl{"http://h/a\r\nX-Injected: 1\r\n\r\nGET /b", kHttp, kName, "h", 80,
                    "/a%0D%0AX-Injected:%201%0D%0A%0D%0AGET%20/b"},
        AcceptedUrl{std::string("http://h/a\0b\t\x7f\x01\xff", 16), kHttp, kName, "h", 80, "/a%00b%09%7F%01%FF"},
        AcceptedUrl{"http://h/%41%4a%zz%4/100%", kHttp, kName, "h", 80, "/%41%4a%25zz%254/100%25"},
        AcceptedUrl{"http://h/!$&'()*+,;=:@[]{}|^`\"<>~\\", kHttp, kName, "h", 80, "/!$&'()*+,;=:@[]{}|^`\"<>~\\"}));

INSTANTIATE_TEST_SUITE_P(
    UserInfo, WebUrlAccepted,
    testing::Values(AcceptedUrl{"http://user:p%40ss@h/", kHttp, kName, "h", 80, "/", true, "user", "p@ss"},
                    AcceptedUrl{"http://us%20er@h/", kHttp, kName, "h", 80, "/", true, "us er", ""},
                    AcceptedUrl{"http://a:b@c:d@h:81/", kHttp, kName, "h", 81, "/", true, "a", "b@c:d"},
                    AcceptedUrl{"http://@h/", kHttp, kName, "h", 80, "/", true, "", ""},
                    AcceptedUrl{"https://u:@[::1]/", kHttps, kIpv6, "::1", 443, "/", true, "u", ""},
                    AcceptedUrl{"http://%C3%A9:%zz@h/x@y", kHttp, kName, "h", 80, "/x@y", true, "\xC3\xA9", "%zz"}));

TEST(WebUrl, RefusesWhatIsNotAnHttpUrlWithAValidHostAndPort) {
  const std::string long_label(64, 'a');
  const std::string long_name = std::string(250, 'a') + ".bcd";
  const std::string refused[] = {"",
                                 "http://",
                                 "http:///x",
                                 "ftp://h/",
                                 "http:/h/",
                                 "http:h",
                                 "httpx://h/",
                                 " http://h/",
                                 "http://h /",
                                 "http://h:/",
                                 "http://h:0/",
                                 "http://h:65536/",
                                 "http://h:99999999999999999999/",
                                 "http://h:8a/",
                                 "http://h:-1/",
                                 "http://h:+80/",
                                 "http://h:80:81/",
                                 "http://h: 80/",
                                 "http://[::1]x/",
                                 "http://[::1/",
                                 "http://::1/",
                                 "http://[]/",
                                 "http://[127.0.0.1]/",
                                 "http://[fe80::1%25eth0]/",
                                 "http://[::1]:/",
                                 "http://h\r\nX-Injected: 1/",
                                 "http://h%20/",
                                 "http://exa mple/",
                                 "http://ex\xC3\xA9mple/",
                                 std::string("http://h\0/", 10),
                                 "http://h\\x/",
                                 "http://127.0.0.1:81\\@evil/x",
                                 "http://u\\:p@h/",
                                 "http://u:p\\@h/",
                                 "http://h:81\\/",
                                 "http://1.2.3.256/",
                                 "http://127.1/",
                                 "http://010.0.0.1/",
                                 "http://0x7f.0.0.1/",
                                 "http://2130706433/",
                                 "http://1.2.3.4.5/",
                                 "http://a..b/",
                                 "http://.a/",
                                 "http://a../",
                                 "http://" + long_label + ".b/",
                                 "http://" + long_name + "/",
                                 "http://user@/",
                                 "http://u@h@/",
                                 "http://u:p@:80/"};
  for (const std::string& url : refused) {
    SCOPED_TRACE(testing::PrintToString(url));
    WebUrl parsed;
    parsed.host = "untouched";
    EXPECT_FALSE(ParseWebUrl(url, parsed));
    EXPECT_EQ(parsed.host, "untouched");
  }
}

TEST(WebUrl, NamesUpToTheLengthLimitsAreAccepted) {
  const std::string label(63, 'a');
  const std::string name = label + "." + label + "." + label + "." + std::string(61, 'b');
  ASSERT_EQ(name.size(), 253u);
  WebUrl url;
  EXPECT_TRUE(ParseWebUrl("http://" + name + "/", url));
  EXPECT_TRUE(ParseWebUrl("http://" + name + "./", url));
}

TEST(HostGrammar, Ipv6AddressForms) {
  const std::pair<std::string, bool> cases[] = {
      {"::", true},
      {"::1", true},
      {"1::", true},
      {"1:2:3:4:5:6:7:8", true},
      {"1::8", true},
      {"1:2:3:4:5:6:7::", true},
      {"::2:3:4:5:6:7:8", true},
      {"ffff:FFFF::0", true},
      {"::ffff:1.2.3.4", true},
      {"1:2:3:4:5:6:1.2.3.4", true},
      {"1::255.255.255.255", true},
      {"", false},
      {":", false},
      {":::", false},
      {"1:2:3:4:5:6:7", false},
      {"1:2:3:4:5:6:7:8:9", false},
      {"1:2:3:4:5:6:7:8::", false},
      {"::1:2:3:4:5:6:7:8", false},
      {"1::2::3", false},
      {"12345::", false},
      {"g::", false},
      {":1::", false},
      {"1::2:", false},
      {"::1.2.3", false},
      {"::1.2.3.04", false},
      {"1.2.3.4", false},
      {"::1.2.3.4:5", false},
      {"1:2:3:4:5:6:7:1.2.3.4", false},
      {"::1%eth0", false},
      {" ::1", false},
  };
  for (const auto& [text, valid] : cases) {
    SCOPED_TRACE(testing::PrintToString(text));
    EXPECT_EQ(IsIpv6Address(text), valid);
  }
}

struct Rendering {
  std::string url;
  std::string host_header;
  std::string report;
};

TEST(WebUrl, HostHeaderAndReportOmitTheDefaultPortAndTheUserInfo) {
  const Rendering cases[] = {
      {"http://h/x", "h", "http://h/x"},
      {"http://h:80/x", "h", "http://h/x"},
      {"HTTP://u:p@H:8080/x?y#z", "H:8080", "http://H:8080/x?y"},
      {"https://h:443", "h", "https://h/"},
      {"HTTPS://h:80/", "h:80", "https://h:80/"},
      {"http://h:443/", "h:443", "http://h:443/"},
      {"http://[::1]:81/a b", "[::1]:81", "http://[::1]:81/a%20b"},
      {"https://[::1]/", "[::1]", "https://[::1]/"},
  };
  for (const Rendering& c : cases) {
    SCOPED_TRACE(c.url);
    WebUrl url;
    ASSERT_TRUE(ParseWebUrl(c.url, url));
    EXPECT_EQ(HostHeader(url), c.host_header);
    EXPECT_EQ(UrlForReport(url), c.report);

    // The reported text names the same resource when parsed again.
    WebUrl again;
    ASSERT_TRUE(ParseWebUrl(UrlForReport(url), again));
    EXPECT_EQ(again.scheme, url.scheme);
    EXPECT_EQ(again.host, url.host);
    EXPECT_EQ(again.port, url.port);
    EXPECT_EQ(again.target, url.target);
    EXPECT_FALSE(again.has_user_info);
  }
}

TEST(WebUrl, SameOriginComparesSchemeHostIgnoringCaseAndPort) {
  struct Pair {
    std::string a;
    std::string b;
    bool same;
  };
  const Pair cases[] = {
      {"http://h/a", "HTTP://H:80/b?c", true},  {"https://h:443/", "https://h/", true},
      {"http://u:p@h/", "http://h/", true},     {"http://[::A]/", "http://[::a]:80/", true},
      {"http://h/", "https://h/", false},       {"http://h/", "http://h:81/", false},
      {"https://h:80/", "http://h:80/", false}, {"http://h/", "http://g/", false},
      {"http://h/", "http://h./", false},
  };
  for (const Pair& c : cases) {
    SCOPED_TRACE(c.a + " " + c.b);
    WebUrl a;
    WebUrl b;
    ASSERT_TRUE(ParseWebUrl(c.a, a));
    ASSERT_TRUE(ParseWebUrl(c.b, b));
    EXPECT_EQ(SameOrigin(a, b), c.same);
    EXPECT_EQ(SameOrigin(b, a), c.same);
  }
}

}  // namespace
}  // namespace ql::http
