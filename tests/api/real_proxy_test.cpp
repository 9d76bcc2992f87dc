// Extended sources through squid and tinyproxy: plain requests in absolute
// form to nginx, tunnels to the TLS nginx verified for the origin's name,
// the proxy's credentials for the proxy alone, and NO_PROXY going around it.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "api/ex_host.h"
#include "support/environment.h"
#include "support/real_proxies.h"
#include "support/real_servers.h"
#include "support/resource.h"
#include "support/temp_dir.h"
#include "support/test_server.h"

namespace ql::test {
namespace {

std::string Bytes(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7 + i / 251) & 0xff);
  return bytes;
}

std::string ReadAll(QL_HANDLE source, std::size_t size) {
  std::string out(size, '\0');
  std::uint32_t count = 0;
  if (QL_ReadURL(source, &out[0], static_cast<std::uint32_t>(size), &count, 0) != 1) return "<failed>";
  out.resize(count);
  return out;
}

// The proxy's log lines holding text. A proxy logs a request once its answer
// is over (squid a tunnel once it has ended), which the library need not
// wait for: the lines are looked for until they come, within a deadline.
std::string EventuallyLogged(const RealProxyServer& proxy, const std::string& text) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  std::string lines = proxy.LogLines(text);
  while (lines.empty() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    lines = proxy.LogLines(text);
  }
  return lines;
}

class RealProxy : public testing::TestWithParam<ProxyKind> {
 protected:
  void SetUp() override {
    std::string whyNot;
    proxy_ = RealProxyServer::Start(GetParam(), &whyNot);
    if (!proxy_) GTEST_SKIP() << whyNot;
  }
  std::string Name(const std::string& suffix) const {
    std::string test = testing::UnitTest::GetInstance()->current_test_info()->name();
    test = test.substr(0, test.find('/'));
    return std::string("proxy-") + ProxyKindName(GetParam()) + "-" + test + suffix;
  }
  std::unique_ptr<RealProxyServer> proxy_;
};

TEST_P(RealProxy, HttpReachesNginxInAbsoluteForm) {
  std::string whyNot;
  auto nginx = RealServer::Start(ServerKind::kNginx, &whyNot);
  if (!nginx) GTEST_SKIP() << whyNot;
  const std::string file = Name(".bin");
  const std::string bytes = Bytes(200000);
  ASSERT_TRUE(WriteFile(nginx->File(file), bytes));
  const std::string proxyUrl = proxy_->Url();
  QL_OpenOptions options = Options();
  options.proxy = proxyUrl.c_str();
  OpenedExSource source(nginx->Url("/" + file), &options);
  ASSERT_TRUE(source) << QL_GetLastError(nullptr) << "\n" << proxy_->Log();
  EXPECT_EQ(proxyUrl, source.Text(QL_INFO_PROXY));
  EXPECT_EQ(static_cast<std::int64_t>(bytes.size()), source.Length());
  EXPECT_TRUE(ReadAll(source.get(), bytes.size()) == bytes);
  EXPECT_NE("", EventuallyLogged(*proxy_, "GET " + nginx->Url("/" + file))) << proxy_->Log();
  EXPECT_NE("", nginx->RequestLines(file)) << "nginx answered: " << nginx->Log();
}

TEST_P(RealProxy, HttpsTunnelsToNginxVerifiedForTheOrigin) {
  std::string whyNot;
  auto nginx = RealServer::Start(ServerKind::kNginxTls, &whyNot);
  if (!nginx) GTEST_SKIP() << whyNot;
  const std::string file = Name(".bin");
  const std::string bytes = Bytes(100000);
  ASSERT_TRUE(WriteFile(nginx->File(file), bytes));
  const std::string proxyUrl = proxy_->Url();
  // squid logs a tunnel once it has ended, so this one is not kept for others.
  QL_OpenOptions options = Options(QL_OPEN_NO_RETRIES | QL_OPEN_NO_SHARED_CONNECTIONS);
  options.proxy = proxyUrl.c_str();
  options.caFile = nginx->CaFile().c_str();
  const int port = nginx->TlsPort(TlsEndpoint::kTrusted);
  {
    OpenedExSource source("https://localhost:" + std::to_string(port) + "/" + file, &options);
    ASSERT_TRUE(source) << QL_GetLastError(nullptr) << "\n" << proxy_->Log();
    EXPECT_TRUE(ReadAll(source.get(), bytes.size()) == bytes);
  }
  EXPECT_NE("", EventuallyLogged(*proxy_, "CONNECT localhost:" + std::to_string(port))) << proxy_->Log();
  EXPECT_NE("", nginx->RequestLines(file)) << nginx->Log();

  // The certificate is checked for the origin's name inside the tunnel.
  OpenedExSource otherName("https://localhost:" + std::to_string(nginx->TlsPort(TlsEndpoint::kOtherName)) + "/" + file,
                           &options);
  EXPECT_FALSE(otherName);
  EXPECT_EQ(QL_ERR_TLS, QL_GetLastError(nullptr));
}

// The scripted server as the origin records every head that reaches it.
TEST_P(RealProxy, TheProxysCredentialsReachItAndNeverTheOrigin) {
  TestServer origin;
  origin.ServeResource("0123456789");
  const std::string proxyUrl = proxy_->Url("quillon:s3cret");
  QL_OpenOptions options = Options();
  options.proxy = proxyUrl.c_str();
  OpenedExSource source(origin.Url("/" + Name("")), &options);
  ASSERT_TRUE(source) << QL_GetLastError(nullptr) << "\n" << proxy_->Log();
  EXPECT_EQ(proxy_->Url(), source.Text(QL_INFO_PROXY)) << "never the credentials";
  EXPECT_EQ(10, source.Length());
  ASSERT_FALSE(origin.Requests().empty());
  // tinyproxy, configured without authentication of its own, passes the
  // field on as it passes any other: what reaches the origin through it is
  // the proxy's doing. squid takes it for itself, and logs what it was sent
  // ("quillon:s3cret" in Base64).
  if (GetParam() == ProxyKind::kSquid) {
    for (const std::string& request : origin.Requests())
      EXPECT_EQ(std::string::npos, request.find("roxy-Authorization")) << request;
    EXPECT_NE("", EventuallyLogged(*proxy_, "cXVpbGxvbjpzM2NyZXQ=")) << proxy_->Log();
  } else {
    EXPECT_NE(std::string::npos, origin.Requests()[0].find("\r\nVia: 1.1")) << "tinyproxy forwarded it";
  }
}

TEST_P(RealProxy, NoProxyGoesAroundIt) {
  TestServer origin;
  origin.ServeResource("0123456789");
  ScopedVariable http("http_proxy", proxy_->Url());
  const std::string path = "/" + Name("");
  {
    OpenedExSource via(origin.Url(path + "-via"));
    ASSERT_TRUE(via) << QL_GetLastError(nullptr);
    EXPECT_EQ(proxy_->Url(), via.Text(QL_INFO_PROXY));
  }
  ScopedVariable none("no_proxy", "127.0.0.1");
  OpenedExSource direct(origin.Url(path + "-direct"));
  ASSERT_TRUE(direct) << QL_GetLastError(nullptr);
  EXPECT_EQ("", direct.Text(QL_INFO_PROXY));
  EXPECT_NE("", proxy_->LogLines(path + "-via")) << proxy_->Log();
  EXPECT_EQ("", proxy_->LogLines(path + "-direct")) << proxy_->Log();
}

INSTANTIATE_TEST_SUITE_P(Kinds, RealProxy, testing::Values(ProxyKind::kSquid, ProxyKind::kTinyproxy),
                         [](const testing::TestParamInfo<ProxyKind>& info) {
                           return std::string(ProxyKindName(info.param));
                         });

}  // namespace
}  // namespace ql::test
