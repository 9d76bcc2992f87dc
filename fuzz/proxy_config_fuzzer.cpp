// The input is a proxy URL, a line feed, a host and a line feed, and a list
// (read as NO_PROXY, as a Windows bypass list and as a Windows proxy
// setting). An accepted proxy URL has a host of its form, a port, and a
// report that reads back as itself without the credentials; matching is
// deterministic, and "*" matches every host.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_check.h"
#include "http/host_grammar.h"
#include "http/proxy_config.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  const std::size_t first = input.find('\n');
  const std::size_t second = first == std::string::npos ? std::string::npos : input.find('\n', first + 1);
  const std::string url = input.substr(0, first);
  const std::string host = first == std::string::npos ? std::string() : input.substr(first + 1, second - first - 1);
  const std::string list = second == std::string::npos ? std::string() : input.substr(second + 1);

  ql::http::ProxyUrl proxy;
  if (ql::http::ParseProxyUrl(url, proxy) == ql::http::ProxyParse::kOk) {
    FUZZ_REQUIRE(proxy.port != 0);
    switch (proxy.host_kind) {
      case ql::http::HostKind::kName: FUZZ_REQUIRE(ql::http::IsRegisteredName(proxy.host)); break;
      case ql::http::HostKind::kIpv4: FUZZ_REQUIRE(ql::http::IsDottedIpv4(proxy.host)); break;
      case ql::http::HostKind::kIpv6: FUZZ_REQUIRE(ql::http::IsIpv6Address(proxy.host)); break;
    }
    const std::string report = ql::http::ProxyForReport(proxy);
    FUZZ_REQUIRE(report.find('@') == std::string::npos);
    ql::http::ProxyUrl again;
    FUZZ_REQUIRE(ql::http::ParseProxyUrl(report, again) == ql::http::ProxyParse::kOk);
    FUZZ_REQUIRE(again.host == proxy.host && again.port == proxy.port && !again.has_user_info);
  }
  const bool matches = ql::http::NoProxyMatches(list, host);
  FUZZ_REQUIRE(matches == ql::http::NoProxyMatches(list, host));
  if (!host.empty()) FUZZ_REQUIRE(ql::http::NoProxyMatches("*", host));
  const bool bypassed = ql::http::SystemBypassMatches(list, host);
  FUZZ_REQUIRE(bypassed == ql::http::SystemBypassMatches(list, host));
  const std::string forHttp = ql::http::SystemProxyFor(list, ql::http::WebScheme::kHttp);
  FUZZ_REQUIRE(forHttp.find(';') == std::string::npos);
  return 0;
}
