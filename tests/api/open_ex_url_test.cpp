// URLs of the extended open: host names and [IPv6], user info, query and
// fragment, characters beyond ASCII, and the URLs it refuses; redirects
// followed, limited and refused.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "api/ex_host.h"
#include "support/temp_dir.h"
#include "support/test_server.h"

namespace ql::test {
namespace {

// The request line of a recorded request head.
std::string RequestLine(const std::string& head) { return head.substr(0, head.find("\r\n")); }

bool HasLine(const std::string& head, const std::string& line) {
  return head.find("\r\n" + line + "\r\n") != std::string::npos;
}

std::string Redirect(int status, const std::string& location) {
  return "HTTP/1.0 " + std::to_string(status) + " Moved\r\nLocation: " + location + "\r\n\r\n";
}

TEST(OpenExUrl, HostNamesAndIpv6LiteralsConnectWithTheirOwnHostHeader) {
  TestServer v4;
  TestServer v6(TestServer::Loopback::kIpv6);
  v4.ServeResource(std::make_shared<Resource>(Resource::Pattern(100)));
  v6.ServeResource(std::make_shared<Resource>(Resource::Pattern(100)));
  struct {
    std::string url;
    const TestServer& server;
    std::string host;
  } cases[] = {
      {"http://localhost:" + std::to_string(v4.Port()) + "/n", v4, "localhost:" + std::to_string(v4.Port())},
      {"HTTP://LocalHost:" + std::to_string(v4.Port()) + "/n", v4, "LocalHost:" + std::to_string(v4.Port())},
      {v6.Url("/n"), v6, v6.HostAndPort()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    std::size_t before = c.server.Requests().size();
    OpenedExSource source(c.url);
    ASSERT_TRUE(source) << QL_GetLastError(nullptr);
    EXPECT_EQ(100, source.Length());
    auto requests = c.server.Requests();
    ASSERT_EQ(before + 1, requests.size());
    EXPECT_TRUE(HasLine(requests.back(), "Host: " + c.host)) << requests.back();
  }
}

TEST(OpenExUrl, TheTargetKeepsItsQueryDropsItsFragmentAndIsSentPercentEncoded) {
  TestServer server;
  server.ServeResource(std::make_shared<Resource>(Resource::Pattern(10)));
  struct {
    std::u16string path;
    std::string sent;
  } cases[] = {
      {u"/p?q=1&r=2#part", "/p?q=1&r=2"},
      {u"/a b/\u00e9t\u00e9.mp3", "/a%20b/%C3%A9t%C3%A9.mp3"},
      {u"/already%20encoded", "/already%20encoded"},
      {u"/\U0001F3B5", "/%F0%9F%8E%B5"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sent);
    std::vector<QL_WCHAR> url = Wide(server.Url(""));
    url.pop_back();
    for (char16_t unit : c.path) url.push_back(static_cast<QL_WCHAR>(unit));
    url.push_back(0);
    QL_OpenParams params = Params();
    QL_HANDLE handle = QL_OpenEx(url.data(), &params, nullptr);
    ASSERT_NE(nullptr, handle);
    QL_Close(handle);
    EXPECT_EQ("GET " + c.sent + " HTTP/1.1", RequestLine(server.Requests().back()));
  }
}

TEST(OpenExUrl, UserInfoBecomesBasicCredentialsAndIsNeverReported) {
  TestServer server;
  server.ServeResource(std::make_shared<Resource>(Resource::Pattern(10)));
  OpenedExSource source("http://user:p%40ss@" + server.HostAndPort() + "/c");
  ASSERT_TRUE(source);
  // base64("user:p@ss")
  EXPECT_TRUE(HasLine(server.Requests()[0], "Authorization: Basic dXNlcjpwQHNz")) << server.Requests()[0];
  EXPECT_EQ(server.Url("/c"), source.Url());
}

// A URL that cannot be opened as written says so in the thread's value, for
// an open and for a download alike, and nothing is sent; the classic open
// keeps its rule of leaving the value as it was for the URLs it refuses.
TEST(OpenExUrl, RefusedUrlsFailWithTheirOwnCodeAndWithoutARequest) {
  TestServer server;
  TempDir dir;
  const std::string file = dir.File("never.bin");
  const std::string port = std::to_string(server.Port());
  const std::string tooLong = server.Url("/") + std::string(10240, 'a');
  struct {
    std::string url;
    std::int32_t error;
  } cases[] = {
      {"ftp://127.0.0.1:" + port + "/x", QL_ERR_BAD_URL},
      {"http://", QL_ERR_BAD_URL},
      {"http:///x", QL_ERR_BAD_URL},
      {"http://127.0.0.1:0/x", QL_ERR_BAD_URL},
      {"http://127.0.0.1:65536/x", QL_ERR_BAD_URL},
      {"http://127.0.0 .1:" + port + "/x", QL_ERR_BAD_URL},
      {"http://[::1:" + port + "/x", QL_ERR_BAD_URL},
      {" http://127.0.0.1:" + port + "/x", QL_ERR_BAD_URL},
      // One reader's host is "evil", another's 127.0.0.1.
      {"http://127.0.0.1:" + port + "\\@evil/x", QL_ERR_BAD_URL},
      {tooLong, QL_ERR_URL_TOO_LONG},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url.substr(0, 40));
    QL_GetLastError(reinterpret_cast<QL_HANDLE>(1));  // the thread value is now -2
    OpenedExSource source(c.url);
    EXPECT_FALSE(source);
    EXPECT_EQ(c.error, QL_GetLastError(nullptr));

    QL_OpenParams params = Params();
    QL_GetLastError(reinterpret_cast<QL_HANDLE>(1));
    EXPECT_EQ(0, QL_DownloadFileEx(&params, Wide(c.url).data(), Wide(file).data(), nullptr, nullptr, nullptr));
    EXPECT_EQ(c.error, QL_GetLastError(nullptr));
    EXPECT_FALSE(std::filesystem::exists(file));
  }
  for (const std::string& url : {"ftp://127.0.0.1:" + port + "/x", std::string("http://"), std::string("http:///x")}) {
    SCOPED_TRACE(url);
    QL_GetLastError(reinterpret_cast<QL_HANDLE>(1));
    OpenedSource classic(url);
    EXPECT_FALSE(classic);
    EXPECT_EQ(QL_ERR_INVALID_HANDLE, QL_GetLastError(nullptr)) << "QL_Open leaves the value as it was";
  }
  EXPECT_EQ(0, server.Connections());
}

TEST(OpenExRedirect, AChainOfRelativeAndAbsoluteLocationsIsFollowedToTheUrlUsedAfterwards) {
  TestServer server;
  auto resource = std::make_shared<Resource>(Resource::Pattern(100000));
  server.Expect(Script().Send(Redirect(301, "/b/")).Close());
  server.Expect(Script().Send(Redirect(302, server.Url("/c/x"))).Close());
  server.Expect(Script().Send(Redirect(303, "y?k=v#frag")).Close());
  server.Expect(Script().Send(Redirect(307, "//" + server.HostAndPort() + "/d")).Close());
  server.Expect(Script().Send(Redirect(308, "../e")).Close());
  server.ServeResource(resource);
  OpenedExSource source(server.Url("/a"));
  ASSERT_TRUE(source) << QL_GetLastError(nullptr);
  EXPECT_EQ(server.Url("/e"), source.Url());
  char block[100];
  std::uint32_t count = 0;
  ASSERT_EQ(1, QL_ReadURLEx(source.get(), 90000, block, sizeof block, &count, 0));
  EXPECT_EQ(resource->Bytes(90000, 100), std::string(block, count));
  std::vector<std::string> lines;
  for (const std::string& head : server.Requests()) lines.push_back(RequestLine(head));
  EXPECT_EQ(
      (std::vector<std::string>{"GET /a HTTP/1.1", "GET /b/ HTTP/1.1", "GET /c/x HTTP/1.1", "GET /c/y?k=v HTTP/1.1",
                                "GET /d HTTP/1.1", "GET /e HTTP/1.1", "GET /e HTTP/1.1"}),
      lines);
  EXPECT_EQ(7, source.Counter(QL_INFO_REQUESTS));
}

TEST(OpenExRedirect, TheLimitAndTheRefusalsEndTheOpen) {
  struct {
    const char* name;
    std::int32_t maxRedirects;
    std::uint32_t flags;
    int redirects;         // answered before the resource
    std::string location;  // of every redirect; empty: no Location header
    std::int32_t error;    // 0: opens
    std::size_t requests;
  } cases[] = {
      {"FiveByDefault", 0, 0, 5, "/next", 0, 6},
      {"SixAreTooMany", 0, 0, 6, "/next", QL_ERR_REDIRECT, 6},
      {"ALimitOfTwo", 2, 0, 3, "/next", QL_ERR_REDIRECT, 3},
      {"TurnedOff", 0, QL_OPEN_NO_REDIRECTS, 1, "/next", QL_ERR_STATUS_UNKNOWN, 1},
      {"WithoutLocation", 0, 0, 1, "", QL_ERR_STATUS_UNKNOWN, 1},
      {"ToAnotherScheme", 0, 0, 1, "ftp://127.0.0.1/x", QL_ERR_STATUS_UNKNOWN, 1},
      // Where one reader finds the host 127.0.0.1 and another "evil": no look-up of either.
      {"BackslashInTheAuthority", 0, 0, 1, "http://127.0.0.1:1\\@evil/x", QL_ERR_BAD_URL, 1},
      {"BackslashesForSlashes", 0, 0, 1, "\\\\evil/x", QL_ERR_BAD_URL, 1},
      // Followed, to a server that answers a handshake with plain HTTP.
      {"ToHttps", 0, 0, 1, "https://HTTPS_SERVER/x", QL_ERR_TLS, 1},
  };
  for (auto c : cases) {
    SCOPED_TRACE(c.name);
    TestServer server;
    // A handler would answer only once a request head is complete, which a
    // ClientHello never is: the script answers the moment it connects.
    TestServer plain;
    plain.Expect(Script().WithoutReading().Send("HTTP/1.0 400 Bad Request\r\n\r\n").Close());
    std::size_t marker = c.location.find("HTTPS_SERVER");
    if (marker != std::string::npos) c.location.replace(marker, 12, plain.HostAndPort());
    for (int i = 0; i < c.redirects; ++i) {
      std::string head = c.location.empty() ? "HTTP/1.0 302 Found\r\n\r\n" : Redirect(302, c.location);
      server.Expect(Script().Send(head).Close());
    }
    server.ServeResource(std::make_shared<Resource>(Resource::Pattern(10)));
    QL_OpenOptions options = Options(c.flags);
    options.maxRedirects = c.maxRedirects;
    OpenedExSource source(server.Url("/first"), &options);
    EXPECT_EQ(c.error == 0, static_cast<bool>(source));
    if (c.error != 0) {
      EXPECT_EQ(c.error, QL_GetLastError(nullptr));
    }
    EXPECT_EQ(c.requests, server.Requests().size());
  }
}

// Credentials from the URL go to its own origin and stay there: a redirect
// to another port is another server.
TEST(OpenExRedirect, CredentialsStayWithTheirOriginAcrossRedirects) {
  TestServer first;
  TestServer other;
  first.Expect(Script().Send(Redirect(302, "/same")).Close());
  first.Expect(Script().Send(Redirect(302, other.Url("/other"))).Close());
  other.ServeResource(std::make_shared<Resource>(Resource::Pattern(10)));
  OpenedExSource source("http://u:p@" + first.HostAndPort() + "/start");
  ASSERT_TRUE(source) << QL_GetLastError(nullptr);
  auto mine = first.Requests();
  ASSERT_EQ(2u, mine.size());
  EXPECT_TRUE(HasLine(mine[0], "Authorization: Basic dTpw"));
  EXPECT_TRUE(HasLine(mine[1], "Authorization: Basic dTpw")) << "the same origin keeps them";
  ASSERT_EQ(1u, other.Requests().size());
  EXPECT_EQ(std::string::npos, other.Requests()[0].find("Authorization")) << other.Requests()[0];
  EXPECT_EQ(other.Url("/other"), source.Url());
}

// The host's own credential lines are for the server it opened: once a
// redirect leaves that origin they are sent nowhere, not even back there;
// its other lines go everywhere.
TEST(OpenExRedirect, TheHostsCredentialLinesStayWithTheOriginItOpened) {
  TestServer first;
  TestServer other;
  first.Expect(Script().Send(Redirect(302, "/same")).Close());
  first.Expect(Script().Send(Redirect(302, other.Url("/away"))).Close());
  other.Expect(Script().Send(Redirect(302, first.Url("/back"))).Close());
  first.ServeResource(std::make_shared<Resource>(Resource::Pattern(10)));
  const char* extra = "Authorization: Bearer t\r\ncookie: s=1\r\nX-Trace: 7\r\nPROXY-AUTHORIZATION : Basic eDp5";
  OpenedExSource source(first.Url("/start"), nullptr, extra);
  ASSERT_TRUE(source) << QL_GetLastError(nullptr);
  std::vector<std::string> heads = first.Requests();
  ASSERT_EQ(3u, heads.size());
  ASSERT_EQ(1u, other.Requests().size());
  heads.insert(heads.begin() + 2, other.Requests()[0]);
  for (std::size_t i = 0; i < heads.size(); ++i) {
    SCOPED_TRACE(RequestLine(heads[i]));
    const bool atOrigin = i < 2;
    EXPECT_EQ(atOrigin, HasLine(heads[i], "Authorization: Bearer t"));
    EXPECT_EQ(atOrigin, HasLine(heads[i], "cookie: s=1"));
    EXPECT_EQ(atOrigin, HasLine(heads[i], "PROXY-AUTHORIZATION: Basic eDp5"));
    EXPECT_TRUE(HasLine(heads[i], "X-Trace: 7"));
    if (!atOrigin) {
      std::string lower = heads[i];
      for (char& byte : lower) byte = static_cast<char>(byte >= 'A' && byte <= 'Z' ? byte + 32 : byte);
      EXPECT_EQ(std::string::npos, lower.find("authorization")) << heads[i];
      EXPECT_EQ(std::string::npos, lower.find("cookie")) << heads[i];
    }
  }
  EXPECT_EQ(first.Url("/back"), source.Url());
}

}  // namespace
}  // namespace ql::test
