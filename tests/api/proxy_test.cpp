// Extended sources through an HTTP proxy, with the scripted server in the
// proxy's place: what reaches the proxy (absolute form, CONNECT, its
// credentials) and what a proxy that refuses, closes, sends too much or
// dribbles does to the call. Nothing here waits longer than the options'
// timeouts.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "api/ex_host.h"
#include "support/environment.h"
#include "support/test_server.h"

namespace ql::test {
namespace {

// "proxyuser:pro xy" in Base64.
constexpr char kProxyCredentials[] = "Basic cHJveHl1c2VyOnBybyB4eQ==";

std::string ProxyUrl(const TestServer& proxy, bool credentials = false) {
  return std::string("http://") + (credentials ? "proxyuser:pro%20xy@" : "") + proxy.HostAndPort();
}

QL_OpenOptions Through(const std::string& proxy, std::uint32_t flags = 0) {
  QL_OpenOptions options = Options(flags);
  options.proxy = proxy.c_str();
  return options;
}

std::string Detail(QL_HANDLE handle) {
  char text[2048];
  if (QL_GetInfo(handle, QL_INFO_DETAIL, text, sizeof text, nullptr) != 1) return "<failed>";
  return text;
}

TEST(Proxy, HttpGoesToTheProxyInAbsoluteFormWithItsCredentials) {
  TestServer origin;
  TestServer proxy;
  proxy.Expect(Script()
                   .Send("HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello")
                   .ReadRequest()
                   .Send("HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nagain"));
  const std::string proxyText = ProxyUrl(proxy, true);
  QL_OpenOptions options = Through(proxyText);
  OpenedExSource source(origin.Url("/a?q=1"), &options);
  ASSERT_TRUE(source) << QL_GetLastError(nullptr);
  EXPECT_EQ("http://" + proxy.HostAndPort(), source.Text(QL_INFO_PROXY)) << "never the credentials";
  char bytes[8] = {};
  std::uint32_t count = 0;
  ASSERT_EQ(1, QL_ReadURL(source.get(), bytes, 5, &count, 0));
  EXPECT_EQ("hello", std::string(bytes, count));
  EXPECT_EQ(0, origin.Connections());
  const auto requests = proxy.Requests();
  ASSERT_GE(requests.size(), 1u);
  EXPECT_EQ(0u, requests[0].find("GET http://" + origin.HostAndPort() +
                                 "/a?q=1 HTTP/1.1\r\nHost: " + origin.HostAndPort() + "\r\n"))
      << requests[0];
  EXPECT_NE(std::string::npos, requests[0].find("\r\nProxy-Authorization: " + std::string(kProxyCredentials) + "\r\n"))
      << requests[0];
  EXPECT_EQ(1, source.Counter(QL_INFO_CONNECTIONS)) << "one connection kept alive with the proxy";
}

TEST(Proxy, HttpsGoesThroughConnectWithTheCredentialsForTheProxyAlone) {
  TestServer proxy;
  proxy.Expect(Script().Send("HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n"));
  const std::string proxyText = ProxyUrl(proxy, true);
  QL_OpenOptions options = Through(proxyText, QL_OPEN_NO_RETRIES);
  OpenedExSource source("https://origin.example:8443/f", &options);
  EXPECT_FALSE(source);
  EXPECT_EQ(QL_ERR_PROXY, QL_GetLastError(nullptr));
  const std::string detail = Detail(nullptr);
  EXPECT_NE(std::string::npos, detail.find("HTTP/1.1 403 Forbidden")) << detail;
  EXPECT_EQ(std::string::npos, detail.find("pro xy")) << detail;
  EXPECT_EQ(std::string::npos, detail.find("cHJveHl1c2Vy")) << detail;
  const auto requests = proxy.Requests();
  ASSERT_EQ(1u, requests.size());
  EXPECT_EQ("CONNECT origin.example:8443 HTTP/1.1\r\nHost: origin.example:8443\r\nProxy-Authorization: " +
                std::string(kProxyCredentials) + "\r\n\r\n",
            requests[0]);
}

// Each proxy misbehaves on the only connection a call without retries
// makes; the code is the one the same fault of a server gives, or -17 where
// the proxy answered but no tunnel can stand.
TEST(Proxy, AHostileProxyFailsTheCallWithItsCode) {
  struct {
    const char* name;
    const char* url;
    Script script;
    std::int32_t code;
    const char* detail;  // in QL_INFO_DETAIL, when not empty
  } cases[] = {
      {"AuthenticationRequired", "http://origin.example/a",
       Script().Send("HTTP/1.1 407 Proxy Authentication Required\r\nProxy-Authenticate: Basic realm=\"p\"\r\n"
                     "Content-Length: 0\r\n\r\n"),
       QL_ERR_PROXY, "HTTP/1.1 407 Proxy Authentication Required"},
      {"TunnelAuthenticationRequired", "https://origin.example/a",
       Script().Send("HTTP/1.1 407 Proxy Authentication Required\r\nContent-Length: 0\r\n\r\n"), QL_ERR_PROXY,
       "HTTP/1.1 407 Proxy Authentication Required"},
      {"ClosesAfterTheRequest", "http://origin.example/a", Script().Close(), QL_ERR_BODY_ENDED, ""},
      {"ClosesAfterConnect", "https://origin.example/a", Script().Close(), QL_ERR_BODY_ENDED, ""},
      {"BytesAfterItsAnswerToConnect", "https://origin.example/a",
       Script().Send("HTTP/1.1 200 Connection established\r\n\r\n\x16\x03\x01 not a server hello"), QL_ERR_PROXY,
       "bytes after its answer to CONNECT"},
      {"DribblesItsAnswer", "http://origin.example/a",
       Script().SendSlowly("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n", 100), 10060, ""},
      {"DribblesItsAnswerToConnect", "https://origin.example/a",
       Script().SendSlowly("HTTP/1.1 200 Connection established\r\n\r\n", 100), 10060, ""},
      {"NoStatusLine", "https://origin.example/a", Script().Send("SSH-2.0-OpenSSH\r\n\r\n"), QL_ERR_PROXY,
       "no status line"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    TestServer proxy;
    proxy.Expect(c.script);
    const std::string proxyText = ProxyUrl(proxy, true);
    QL_OpenOptions options = Through(proxyText, QL_OPEN_NO_RETRIES);
    options.receiveTimeout = 1000;
    OpenedExSource source(c.url, &options);
    EXPECT_FALSE(source);
    EXPECT_EQ(c.code, QL_GetLastError(nullptr));
    const std::string detail = Detail(nullptr);
    if (c.detail[0] != 0) {
      EXPECT_NE(std::string::npos, detail.find(c.detail)) << detail;
    }
    EXPECT_EQ(std::string::npos, detail.find("pro xy")) << detail;
    EXPECT_EQ(1, proxy.Connections());
  }
}

TEST(Proxy, AnUnreachableOrUnusableProxyFailsAsAServerWouldOrAsABadUrl) {
  TestServer origin;
  origin.ServeResource("0123456789");
  struct {
    const char* name;
    std::string proxy;
    std::int32_t code;
  } cases[] = {
      {"NothingListening", "http://127.0.0.1:1", 10061},
      {"TlsToTheProxy", "https://user:secret@127.0.0.1:3128", QL_ERR_BAD_URL},
      {"AnotherScheme", "socks5://127.0.0.1:1080", QL_ERR_BAD_URL},
      {"NoHost", "http://user:secret@:3128", QL_ERR_BAD_URL},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    QL_OpenOptions options = Through(c.proxy, QL_OPEN_NO_RETRIES);
    OpenedExSource source(origin.Url("/r"), &options);
    EXPECT_FALSE(source);
    EXPECT_EQ(c.code, QL_GetLastError(nullptr));
    EXPECT_EQ(std::string::npos, Detail(nullptr).find("secret")) << Detail(nullptr);
  }
  EXPECT_EQ(0, origin.Connections()) << "a proxy meant is never gone around";
}

// The environment is the process's: each test that sets it runs alone in
// its process under CTest, and puts it back.
TEST(Proxy, TheEnvironmentNamesTheProxyAndNoProxyTheHostsReachedDirectly) {
  TestServer origin;
  origin.ServeResource("0123456789");
  TestServer proxy;
  proxy.Expect(Script().Send("HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\nvia"));
  {
    ScopedVariable http("http_proxy", ProxyUrl(proxy));
    OpenedExSource viaProxy(origin.Url("/r"));
    ASSERT_TRUE(viaProxy) << QL_GetLastError(nullptr);
    EXPECT_EQ("http://" + proxy.HostAndPort(), viaProxy.Text(QL_INFO_PROXY));
    EXPECT_EQ(0, origin.Connections());

    ScopedVariable none("NO_PROXY", "example.com, 127.0.0.1");
    OpenedExSource direct(origin.Url("/r"));
    ASSERT_TRUE(direct) << QL_GetLastError(nullptr);
    EXPECT_EQ("", direct.Text(QL_INFO_PROXY));
    EXPECT_EQ(10, direct.Length());
  }
  {
    // A CGI program's environment may hold HTTP_PROXY from a request's
    // "Proxy:" header: only the lower-case name counts (Windows has one
    // variable for both spellings, so this holds on POSIX alone).
#if !defined(_WIN32)
    ScopedVariable planted("HTTP_PROXY", "http://127.0.0.1:1");
    OpenedExSource direct(origin.Url("/r"));
    EXPECT_TRUE(direct) << QL_GetLastError(nullptr);
#endif
  }
  EXPECT_EQ(1, proxy.Connections());
}

TEST(Proxy, ARedirectDecidesTheProxyAgainForItsUrl) {
  TestServer origin;
  origin.ServeResource("0123456789");
  TestServer proxy;
  proxy.Expect(Script().Send("HTTP/1.1 302 Found\r\nLocation: http://localhost:" + std::to_string(origin.Port()) +
                             "/r\r\nContent-Length: 0\r\n\r\n"));
  ScopedVariable http("http_proxy", ProxyUrl(proxy, true));
  ScopedVariable none("no_proxy", "localhost");
  OpenedExSource source(origin.Url("/start"));
  ASSERT_TRUE(source) << QL_GetLastError(nullptr);
  EXPECT_EQ("", source.Text(QL_INFO_PROXY));
  EXPECT_EQ(10, source.Length());
  for (const std::string& request : origin.Requests()) {
    EXPECT_EQ(0u, request.find("GET /r HTTP/1.1\r\n")) << request;
    EXPECT_EQ(std::string::npos, request.find("Proxy-Authorization")) << request;
  }
  EXPECT_GE(origin.Requests().size(), 1u);
}

// The classic engine has no proxy at all: with the switch off, QL_Open goes
// to the origin whatever the environment says.
TEST(Proxy, QLOpenWithTheClassicEngineNeverUsesAProxy) {
  TestServer origin;
  origin.ServeResource("0123456789");
  TestServer proxy;
  ScopedVariable http("http_proxy", ProxyUrl(proxy));
  ScopedVariable all("ALL_PROXY", ProxyUrl(proxy));
  OpenedSource source(origin.Url("/classic-r"));
  ASSERT_TRUE(source) << QL_GetLastError(nullptr);
  std::int32_t engine = 0;
  ASSERT_EQ(1, QL_GetInfo(source.get(), QL_INFO_ENGINE, &engine, sizeof engine, nullptr));
  EXPECT_EQ(1, engine);
  EXPECT_EQ(0, proxy.Connections());
  EXPECT_GE(origin.Requests().size(), 1u);
}

}  // namespace
}  // namespace ql::test

namespace ql::test {
namespace {

// The user's settings live in the registry, which every test of a wine
// prefix shares: this suite runs alone (RUN_SERIAL) and removes them again.
TEST(SystemProxy, WithNoVariableSetTheUsersSettingsAndTheirBypassListDecide) {
#if !defined(_WIN32)
  GTEST_SKIP() << "POSIX systems keep proxies in the environment alone";
#else
  TestServer origin;
  origin.ServeResource("0123456789");
  TestServer proxy;
  proxy.Expect(Script().Send("HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\nvia"));
  struct Remove {
    ~Remove() { RemoveSystemProxy(); }
  } remove;
  const std::string at = proxy.HostAndPort();
  ASSERT_TRUE(WriteSystemProxy("http=" + at + ";https=" + at, "<local>;localhost"));

  OpenedExSource viaProxy(origin.Url("/a"));
  ASSERT_TRUE(viaProxy) << QL_GetLastError(nullptr);
  EXPECT_EQ("http://" + at, viaProxy.Text(QL_INFO_PROXY));
  ASSERT_EQ(1u, proxy.Requests().size());
  EXPECT_EQ(0u, proxy.Requests()[0].find("GET http://" + origin.HostAndPort() + "/a HTTP/1.1\r\n"));

  OpenedExSource bypassed("http://localhost:" + std::to_string(origin.Port()) + "/r");
  ASSERT_TRUE(bypassed) << QL_GetLastError(nullptr);
  EXPECT_EQ("", bypassed.Text(QL_INFO_PROXY));
  EXPECT_EQ(10, bypassed.Length());
  {
    ScopedVariable variable("no_proxy", "other.example");
    OpenedExSource direct(origin.Url("/r"));
    ASSERT_TRUE(direct) << QL_GetLastError(nullptr);
    EXPECT_EQ("", direct.Text(QL_INFO_PROXY)) << "a variable set hides the system's settings";
  }
  EXPECT_EQ(1, proxy.Connections());
#endif
}

}  // namespace
}  // namespace ql::test
