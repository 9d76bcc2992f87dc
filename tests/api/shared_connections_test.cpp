// Connections that one extended source leaves for the next: taken by a later
// source of the same origin (no new TCP connection, no new handshake), never
// by one of another port, trust or proxy, never while another source still
// uses them; a kept one the server closed meanwhile replaced once; the flag
// that keeps a source to its own connections; QL_CloseSocket ending only
// the connection of the source it names.
#include <gtest/gtest.h>

#include <thread>

#include <chrono>

#include <cstdint>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "api/ex_host.h"
#include "api/kept_connection.h"
#include "support/nginx_tls_suite.h"
#include "support/resource.h"
#include "support/temp_dir.h"
#include "support/test_server.h"

namespace ql::test {
namespace {

// Longer than the opening answer's 64 KiB, so a source that read only its
// first block closes with the rest of that answer still on the wire.
constexpr std::int64_t kLength = 100000;

struct KeptServer {
  explicit KeptServer(ResourceOptions options = ResourceOptions()) {
    options.keepAlive = true;
    server.ServeResource(resource.Bytes(0, kLength), options);
  }
  Resource resource = Resource::Pattern(kLength);
  TestServer server;
};

// Opens, reads the first 4 KiB and closes, as a host scanning many files does.
void ReadStartAndClose(const std::string& url, const QL_OpenOptions* options, const Resource& resource,
                       std::int64_t* reused = nullptr) {
  OpenedExSource source(url, options);
  ASSERT_TRUE(source) << QL_GetLastError(nullptr);
  EXPECT_TRUE(Delivers(ReadAt(source, 0, 4096), resource, 0, 4096));
  if (reused != nullptr) *reused = source.Counter(QL_INFO_REUSED);
}

TEST(SharedConnections, ASecondSourceOpensOnTheConnectionTheFirstLeft) {
  KeptServer kept;
  ReadStartAndClose(kept.server.Url("/a"), nullptr, kept.resource);
  OpenedExSource second(kept.server.Url("/b"), nullptr);
  ASSERT_TRUE(second) << QL_GetLastError(nullptr);
  EXPECT_TRUE(Delivers(ReadAt(second, 70000, 20000), kept.resource, 70000, 20000));
  EXPECT_EQ(1, second.Counter(QL_INFO_REUSED));
  EXPECT_EQ(0, second.Counter(QL_INFO_CONNECTIONS)) << "it made none of its own";
  EXPECT_EQ(1, kept.server.Connections());
  EXPECT_GE(kept.server.RequestsOn(0), 3) << "the first's open, the second's open and its read";
  EXPECT_EQ("", second.Text(QL_INFO_TLS)) << "plain http";
}

// The rest of the first source's opening answer comes only once another
// request has begun to arrive, as it would on a link whose round trip
// outlasts it: the close leaves the connection without waiting for that
// rest, and the second source sends its request on it at once and drops the
// rest before its own answer. A close that waited for the rest would give
// up and close the connection.
TEST(SharedConnections, AClosedSourceLeavesTheRestOfItsAnswerToTheNextSourceToDrop) {
  ResourceOptions options;
  options.heldTail = 30000;
  options.heldTailFrom = 65536;
  options.heldTailUpToRequest = 1;
  KeptServer kept(options);
  ReadStartAndClose(kept.server.Url("/a"), nullptr, kept.resource);
  for (std::int64_t at : {70000, 4096}) {
    SCOPED_TRACE(at);
    OpenedExSource next(kept.server.Url("/b"), nullptr);
    ASSERT_TRUE(next) << QL_GetLastError(nullptr);
    EXPECT_TRUE(Delivers(ReadAt(next, at, 20000), kept.resource, at, 20000));
    EXPECT_EQ(1, next.Counter(QL_INFO_REUSED));
  }
  EXPECT_EQ(1, kept.server.Connections());
}

TEST(SharedConnections, AConnectionStillInUseIsNeverTaken) {
  KeptServer kept;
  OpenedExSource first(kept.server.Url("/a"), nullptr);
  ASSERT_TRUE(first);
  OpenedExSource second(kept.server.Url("/a"), nullptr);
  ASSERT_TRUE(second);
  EXPECT_EQ(0, second.Counter(QL_INFO_REUSED));
  EXPECT_EQ(2, kept.server.Connections());
  // Both read on their own connections, whatever order they read in.
  EXPECT_TRUE(Delivers(ReadAt(second, 90000, 10000), kept.resource, 90000, 10000));
  EXPECT_TRUE(Delivers(ReadAt(first, 80000, 10000), kept.resource, 80000, 10000));
  EXPECT_EQ(2, kept.server.Connections());
}

// At most four idle connections of one origin are kept: six sources closed
// together leave four for the next six.
TEST(SharedConnections, AtMostFourAreKeptForOneOrigin) {
  KeptServer kept;
  auto openSix = [&] {
    std::vector<std::unique_ptr<OpenedExSource>> sources;
    for (int i = 0; i < 6; ++i) {
      sources.push_back(std::make_unique<OpenedExSource>(kept.server.Url("/" + std::to_string(i)), nullptr));
      EXPECT_TRUE(*sources.back());
      EXPECT_TRUE(Delivers(ReadAt(*sources.back(), 0, 100), kept.resource, 0, 100));
    }
    return sources;
  };
  openSix().clear();
  std::int64_t reused = 0;
  {
    auto again = openSix();
    for (const auto& source : again) reused += source->Counter(QL_INFO_REUSED);
  }
  EXPECT_EQ(4, reused);
  EXPECT_EQ(8, kept.server.Connections());
}

// What a connection was opened for decides who may take it: another port
// is another server, a proxy another road.
TEST(SharedConnections, NeverAcrossPortsOrProxies) {
  KeptServer kept;
  KeptServer other;
  TestServer proxy;
  ResourceOptions proxied;
  proxied.keepAlive = true;
  proxy.ServeResource(kept.resource.Bytes(0, kLength), proxied);
  const std::string proxyUrl = "http://" + proxy.HostAndPort();
  QL_OpenOptions viaProxy = Options();
  viaProxy.proxy = proxyUrl.c_str();
  QL_OpenOptions direct = Options();
  direct.proxy = "";

  std::int64_t reused = -1;
  ReadStartAndClose(kept.server.Url("/a"), &direct, kept.resource);
  ReadStartAndClose(other.server.Url("/a"), &direct, other.resource, &reused);
  EXPECT_EQ(0, reused) << "another port";
  ReadStartAndClose(kept.server.Url("/a"), &viaProxy, kept.resource, &reused);
  EXPECT_EQ(0, reused) << "a proxy, where the direct connection was left";
  EXPECT_EQ(1, proxy.Connections());
  ReadStartAndClose(kept.server.Url("/a"), &direct, kept.resource, &reused);
  EXPECT_EQ(1, reused) << "direct again, on the connection left directly";
  // A proxy that forwards plain requests serves every origin on one connection.
  ReadStartAndClose(other.server.Url("/b"), &viaProxy, kept.resource, &reused);
  EXPECT_EQ(1, reused);
  EXPECT_EQ(1, proxy.Connections());
  EXPECT_EQ(1, kept.server.Connections());
  EXPECT_EQ(1, other.server.Connections());
}

// The server ends every connection after one answer without a word, as one
// whose idle timeout is short: the source that takes it (or finds it
// closed) opens on a new one, no retry spent.
TEST(SharedConnections, AKeptConnectionTheServerClosedIsReplacedOnce) {
  ResourceOptions options;
  options.closeIdleAfterRequests = 1;
  KeptServer kept(options);
  {
    OpenedExSource first(kept.server.Url("/a"), nullptr);
    ASSERT_TRUE(first);
    EXPECT_TRUE(Delivers(ReadAt(first, 0, 4096), kept.resource, 0, 4096));
  }
  QL_OpenOptions noRetries = Options(QL_OPEN_NO_RETRIES);
  OpenedExSource second(kept.server.Url("/a"), &noRetries);
  ASSERT_TRUE(second) << QL_GetLastError(nullptr);
  EXPECT_TRUE(Delivers(ReadAt(second, 0, 4096), kept.resource, 0, 4096));
  EXPECT_EQ(1, second.Counter(QL_INFO_CONNECTIONS));
  EXPECT_EQ(2, kept.server.Connections());
}

TEST(SharedConnections, TheFlagKeepsASourceToItsOwnConnections) {
  struct Case {
    std::uint32_t first;
    std::uint32_t second;
  } cases[] = {{QL_OPEN_NO_SHARED_CONNECTIONS, 0}, {0, QL_OPEN_NO_SHARED_CONNECTIONS}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.first);
    KeptServer kept;
    QL_OpenOptions first = Options(c.first);
    QL_OpenOptions second = Options(c.second);
    std::int64_t reused = -1;
    ReadStartAndClose(kept.server.Url("/a"), &first, kept.resource);
    ReadStartAndClose(kept.server.Url("/a"), &second, kept.resource, &reused);
    EXPECT_EQ(0, reused);
    EXPECT_EQ(2, kept.server.Connections());
  }
}

TEST(SharedConnections, CloseSocketEndsOnlyTheConnectionOfTheSourceItNames) {
  KeptServer kept;
  auto left = std::make_unique<OpenedExSource>(kept.server.Url("/a"), nullptr);
  OpenedExSource aborted(kept.server.Url("/a"), nullptr);
  ASSERT_TRUE(*left);
  ASSERT_TRUE(aborted);
  EXPECT_TRUE(Delivers(ReadAt(*left, 0, 4096), kept.resource, 0, 4096));
  left.reset();
  QL_CloseSocket(aborted.get());
  OpenedExSource taker(kept.server.Url("/a"), nullptr);
  ASSERT_TRUE(taker) << QL_GetLastError(nullptr);
  EXPECT_EQ(1, taker.Counter(QL_INFO_REUSED));
  EXPECT_TRUE(Delivers(ReadAt(taker, 50000, 50000), kept.resource, 50000, 50000));
  EXPECT_EQ(2, kept.server.Connections());
  // And the aborted source's own next read goes on a connection of its own.
  EXPECT_TRUE(Delivers(ReadAt(aborted, 90000, 100), kept.resource, 90000, 100));
  EXPECT_EQ(3, kept.server.Connections());
}

TEST(SharedConnections, ADownloadLeavesItsConnectionForTheNextSource) {
  KeptServer kept;
  TempDir dir;
  const std::string file = dir.File("copy.bin");
  QL_OpenParams params = Params(nullptr);
  ASSERT_EQ(
      1, QL_DownloadFileEx(&params, Wide(kept.server.Url("/a")).data(), Wide(file).data(), nullptr, nullptr, nullptr));
  std::ifstream written(file, std::ios::binary);
  EXPECT_EQ(kept.resource.Bytes(0, kLength), std::string(std::istreambuf_iterator<char>(written), {}));
  OpenedExSource next(kept.server.Url("/a"), nullptr);
  ASSERT_TRUE(next);
  EXPECT_EQ(1, next.Counter(QL_INFO_REUSED));
  EXPECT_EQ(1, kept.server.Connections());
}

// Over TLS a taken connection needs no handshake; the trust it was verified
// with is part of what it was opened for.
class SharedTlsConnections : public NginxTlsSuite {
 protected:
  void SetUp() override { Serve("shared-", resource_.Bytes(0, kLength)); }
  std::string Url() const { return "https://localhost:" + std::to_string(Port(TlsEndpoint::kTrusted)) + name(); }
  Resource resource_ = Resource::Pattern(kLength);
};

TEST_F(SharedTlsConnections, ATakenConnectionKeepsItsSessionAndTrustIsPartOfItsOrigin) {
  TempDir dir;
  const std::string copy = dir.File("ca-copy.pem");
  {
    std::ifstream in(CaFile(), std::ios::binary);
    std::ofstream out(copy, std::ios::binary);
    out << in.rdbuf();
  }
  QL_OpenOptions trusting = Options();
  trusting.caFile = CaFile();
  QL_OpenOptions copyTrusting = Options();
  copyTrusting.caFile = copy.c_str();
  {
    OpenedExSource first(Url(), &trusting);
    ASSERT_TRUE(first) << QL_GetLastError(nullptr);
    EXPECT_TRUE(Delivers(ReadAt(first, 0, 4096), resource_, 0, 4096));
    EXPECT_EQ(0u, first.Text(QL_INFO_TLS).find("TLSv1.")) << first.Text(QL_INFO_TLS);
  }
  {
    OpenedExSource otherTrust(Url(), &copyTrusting);
    ASSERT_TRUE(otherTrust) << QL_GetLastError(nullptr);
    EXPECT_EQ(0, otherTrust.Counter(QL_INFO_REUSED)) << "another caFile";
  }
  OpenedExSource second(Url(), &trusting);
  ASSERT_TRUE(second) << QL_GetLastError(nullptr);
  EXPECT_EQ(1, second.Counter(QL_INFO_REUSED));
  EXPECT_EQ(0, second.Counter(QL_INFO_CONNECTIONS));
  EXPECT_TRUE(Delivers(ReadAt(second, 60000, 40000), resource_, 60000, 40000));
  const std::string tls = second.Text(QL_INFO_TLS);
  EXPECT_EQ(0u, tls.find("TLSv1.")) << tls;
  EXPECT_NE(std::string::npos, tls.find(' ')) << "protocol and cipher: " << tls;
}

// A new connection to an origin resumes the TLS session of an earlier one,
// as nginx's log shows ("r"): the second handshake costs no certificate.
TEST_F(SharedTlsConnections, ANewConnectionToTheOriginResumesItsTlsSession) {
#if defined(_WIN32)
  // Schannel resumes from its credentials handle on Windows; the Schannel of
  // wine, which runs this build's tests, resumes nothing.
  GTEST_SKIP() << "checked on the native build";
#endif
  QL_OpenOptions own = Options(QL_OPEN_NO_SHARED_CONNECTIONS);
  own.caFile = CaFile();
  for (int i = 0; i < 2; ++i) {
    OpenedExSource source(Url(), &own);
    ASSERT_TRUE(source) << QL_GetLastError(nullptr);
    EXPECT_TRUE(Delivers(ReadAt(source, 0, 4096), resource_, 0, 4096));
    EXPECT_EQ(1, source.Counter(QL_INFO_CONNECTIONS));
  }
  // nginx logs a request once its answer is over, which a source that
  // closes after its first block does not wait for.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  std::string lines = server_->RequestLines(name().substr(1));
  while (lines.find("tls=r") == std::string::npos && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    lines = server_->RequestLines(name().substr(1));
  }
  EXPECT_NE(std::string::npos, lines.find("tls=r")) << lines;
}

}  // namespace
}  // namespace ql::test
