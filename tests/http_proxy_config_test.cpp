// The proxy grammars: proxy URLs as the option and the environment give
// them, NO_PROXY lists, Windows' proxy server and bypass settings, and the
// choice among them.
#include <gtest/gtest.h>

#include <string>

#include "http/proxy_config.h"

namespace ql::http {
namespace {

TEST(ProxyConfig, ProxyUrlsAreReadAsCurlReadsThem) {
  struct {
    const char* text;
    ProxyParse parse;
    const char* report;  // ProxyForReport when kOk
    const char* user;
    const char* password;
  } cases[] = {
      {"http://127.0.0.1:3128", ProxyParse::kOk, "http://127.0.0.1:3128", "", ""},
      {"HTTP://Proxy.Example:8080/", ProxyParse::kOk, "http://proxy.example:8080", "", ""},
      {"http://proxy.example", ProxyParse::kOk, "http://proxy.example:1080", "", ""},
      {"proxy.example:3128", ProxyParse::kOk, "http://proxy.example:3128", "", ""},
      {"http://[::1]:3128", ProxyParse::kOk, "http://[::1]:3128", "", ""},
      {"http://us%3Aer:p%40ss:word@127.0.0.1:8", ProxyParse::kOk, "http://127.0.0.1:8", "us:er", "p@ss:word"},
      {"http://user@127.0.0.1", ProxyParse::kOk, "http://127.0.0.1:1080", "user", ""},
      {"https://127.0.0.1:3128", ProxyParse::kTlsProxy, "", "", ""},
      {"HTTPS://proxy", ProxyParse::kTlsProxy, "", "", ""},
      {"socks5://127.0.0.1:1080", ProxyParse::kRefused, "", "", ""},
      {"", ProxyParse::kRefused, "", "", ""},
      {"http://", ProxyParse::kRefused, "", "", ""},
      {"http://:3128", ProxyParse::kRefused, "", "", ""},
      {"http://proxy:", ProxyParse::kRefused, "", "", ""},
      {"http://proxy:0", ProxyParse::kRefused, "", "", ""},
      {"http://proxy:65536", ProxyParse::kRefused, "", "", ""},
      {"http://proxy:80a", ProxyParse::kRefused, "", "", ""},
      {"http://[::1", ProxyParse::kRefused, "", "", ""},
      {"http://[::1]x", ProxyParse::kRefused, "", "", ""},
      {"http://127.1:3128", ProxyParse::kRefused, "", "", ""},
      {" http://proxy:3128", ProxyParse::kRefused, "", "", ""},
      {"http://pro xy:3128", ProxyParse::kRefused, "", "", ""},
      {"http://proxy\\@evil:3128", ProxyParse::kRefused, "", "", ""},
      {"http://proxy:3128\r\nX: y", ProxyParse::kRefused, "", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    ProxyUrl proxy;
    proxy.host = "untouched";
    ASSERT_EQ(c.parse, ParseProxyUrl(c.text, proxy));
    if (c.parse != ProxyParse::kOk) {
      EXPECT_EQ("untouched", proxy.host) << "written only when accepted";
      continue;
    }
    EXPECT_EQ(c.report, ProxyForReport(proxy));
    EXPECT_EQ(c.user, proxy.user);
    EXPECT_EQ(c.password, proxy.password);
    EXPECT_EQ(std::string(c.text).find('@') != std::string::npos, proxy.has_user_info);
  }
  ProxyUrl system;
  ASSERT_EQ(ProxyParse::kOk, ParseProxyUrl("proxy.example", system, 80));
  EXPECT_EQ(80, system.port) << "a caller's default port";
}

TEST(ProxyConfig, NoProxyMatchesNamesTheirSubdomainsAndAddresses) {
  struct {
    const char* list;
    const char* host;
    bool matches;
  } cases[] = {
      {"example.com", "example.com", true},
      {"example.com", "www.EXAMPLE.com", true},
      {"example.com", "badexample.com", false},
      {"example.com", "example.com.evil", false},
      {".example.com", "example.com", true},
      {".example.com", "a.b.example.com", true},
      {"www.example.com", "example.com", false},
      {"example.com.", "a.example.com", true},
      {"example.com", "a.example.com.", true},
      {"  other , example.com ", "example.com", true},
      {"other,,", "example.com", false},
      {"*", "anything.at.all", true},
      {"*.example.com", "a.example.com", false},  // curl knows no patterns
      {"127.0.0.1", "127.0.0.1", true},
      {"127.0.0.1", "127.0.0.2", false},
      {"0.0.1", "127.0.0.1", false},  // an address is no name with subdomains
      {"127.0.0.0/8", "127.0.0.5", true},
      {"127.0.0.0/8", "128.0.0.1", false},
      {"0.0.0.0/0", "192.0.2.1", true},
      {"::1", "::1", true},
      {"[::1]", "::1", true},
      {"localhost", "127.0.0.1", false},
      {"", "example.com", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.list) + " / " + c.host);
    EXPECT_EQ(c.matches, NoProxyMatches(c.list, c.host));
  }
}

TEST(ProxyConfig, WindowsSettingsGiveAServerPerSchemeAndABypassList) {
  struct {
    const char* setting;
    const char* forHttp;
    const char* forHttps;
  } servers[] = {
      {"proxy:8080", "proxy:8080", "proxy:8080"},
      {"http=a:1;https=b:2", "a:1", "b:2"},
      {"HTTP=a:1 ftp=c:3", "a:1", ""},
      {"https=b:2;socks=s:1080", "", "b:2"},
      {"http=http://a:1", "http://a:1", ""},
      {"", "", ""},
  };
  for (const auto& s : servers) {
    SCOPED_TRACE(s.setting);
    EXPECT_EQ(s.forHttp, SystemProxyFor(s.setting, WebScheme::kHttp));
    EXPECT_EQ(s.forHttps, SystemProxyFor(s.setting, WebScheme::kHttps));
  }
  struct {
    const char* list;
    const char* host;
    bool matches;
  } bypass[] = {
      {"<local>", "intranet", true},
      {"<local>", "intranet.example", false},
      {"<local>", "127.0.0.1", false},
      {"<local>", "::1", false},
      {"*.example.com;<local>", "a.example.com", true},
      {"*.example.com", "example.com", false},
      {"127.*", "127.0.0.1", true},
      {"localhost; 127.0.0.1", "127.0.0.1", true},
      {"LOCALHOST", "localhost", true},
      {"http://intranet", "intranet", true},
      {"*ample*", "example.com", true},
      {"a*b*c", "axxbyyc", true},
      {"a*b*c", "axxbyy", false},
      {"", "localhost", false},
  };
  for (const auto& b : bypass) {
    SCOPED_TRACE(std::string(b.list) + " / " + b.host);
    EXPECT_EQ(b.matches, SystemBypassMatches(b.list, b.host));
  }
}

TEST(ProxyConfig, TheOptionThenTheVariablesThenTheSystemDecide) {
  struct Case {
    const char* name;
    ProxySources sources;
    WebScheme scheme;
    const char* host;
    ProxyParse parse;
    const char* proxy;  // "" for direct
  };
  auto with = [](auto set) {
    ProxySources s;
    set(s);
    return s;
  };
  const Case cases[] = {
      {"NothingSet", ProxySources(), WebScheme::kHttp, "example.com", ProxyParse::kOk, ""},
      {"OptionEmptyIsDirect", with([](ProxySources& s) {
         s.option = "";
         s.httpProxy = "http://env:1";
       }),
       WebScheme::kHttp, "example.com", ProxyParse::kOk, ""},
      {"OptionOverVariablesAndNoProxy", with([](ProxySources& s) {
         s.option = "http://opt:2";
         s.httpProxy = "http://env:1";
         s.noProxy = "*";
       }),
       WebScheme::kHttps, "example.com", ProxyParse::kOk, "http://opt:2"},
      {"HttpProxyForHttp", with([](ProxySources& s) { s.httpProxy = "env:1"; }), WebScheme::kHttp, "example.com",
       ProxyParse::kOk, "http://env:1"},
      {"HttpProxyNotForHttps", with([](ProxySources& s) { s.httpProxy = "env:1"; }), WebScheme::kHttps, "example.com",
       ProxyParse::kOk, ""},
      {"HttpsProxyForHttps", with([](ProxySources& s) {
         s.httpProxy = "env:1";
         s.httpsProxy = "tls:3";
       }),
       WebScheme::kHttps, "example.com", ProxyParse::kOk, "http://tls:3"},
      {"AllProxyFillsIn", with([](ProxySources& s) {
         s.httpsProxy = "tls:3";
         s.allProxy = "all:4";
       }),
       WebScheme::kHttp, "example.com", ProxyParse::kOk, "http://all:4"},
      {"NoProxyBypasses", with([](ProxySources& s) {
         s.allProxy = "all:4";
         s.noProxy = "example.com";
       }),
       WebScheme::kHttp, "www.example.com", ProxyParse::kOk, ""},
      {"LoopbackIsProxiedUnlessNamed", with([](ProxySources& s) { s.allProxy = "all:4"; }), WebScheme::kHttp,
       "127.0.0.1", ProxyParse::kOk, "http://all:4"},
      {"ABadVariableFails", with([](ProxySources& s) { s.httpProxy = "socks5://s:1"; }), WebScheme::kHttp,
       "example.com", ProxyParse::kRefused, ""},
      {"AnHttpsProxyFails", with([](ProxySources& s) { s.option = "https://p:1"; }), WebScheme::kHttp, "example.com",
       ProxyParse::kTlsProxy, ""},
      {"SystemWhenNoVariable", with([](ProxySources& s) {
         s.hasSystem = true;
         s.systemProxy = "http=sys:8080;https=syss:8443";
         s.systemBypass = "<local>";
       }),
       WebScheme::kHttps, "example.com", ProxyParse::kOk, "http://syss:8443"},
      {"SystemPortDefaultsTo80", with([](ProxySources& s) {
         s.hasSystem = true;
         s.systemProxy = "sys";
       }),
       WebScheme::kHttp, "example.com", ProxyParse::kOk, "http://sys:80"},
      {"SystemBypass", with([](ProxySources& s) {
         s.hasSystem = true;
         s.systemProxy = "sys:8080";
         s.systemBypass = "<local>";
       }),
       WebScheme::kHttp, "intranet", ProxyParse::kOk, ""},
      {"AVariableHidesTheSystem", with([](ProxySources& s) {
         s.noProxy = "other.example";
         s.hasSystem = true;
         s.systemProxy = "sys:8080";
       }),
       WebScheme::kHttp, "example.com", ProxyParse::kOk, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ProxyChoice choice = ChooseProxy(c.sources, c.scheme, c.host);
    EXPECT_EQ(c.parse, choice.parse);
    EXPECT_EQ(c.proxy[0] != 0, choice.use);
    if (choice.use) {
      EXPECT_EQ(c.proxy, ProxyForReport(choice.proxy));
    }
  }
}

}  // namespace
}  // namespace ql::http
