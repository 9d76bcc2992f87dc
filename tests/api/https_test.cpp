// https:// through the extended interface, against nginx over TLS with a
// test CA made for the run: verified opens, reads and downloads over one
// kept connection; every certificate that must be refused fails with -16;
// redirects into https followed, out of it refused.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "api/kept_connection.h"
#include "support/nginx_tls_suite.h"
#include "support/same_bytes.h"
#include "support/temp_dir.h"

namespace ql::test {
namespace {

// Runs the library's opens, reads and downloads against TLS endpoints that differ in the
// certificate they present. The fixture serves one patterned resource before each test, and its
// helpers build the URL for an endpoint and the options naming the test CA. Tests then compare
// delivered bytes with that same resource, or check the error code of an open that must fail.
constexpr std::int64_t kLength = 300007;

class Https : public NginxTlsSuite {
 protected:
  void SetUp() override { Serve("https-", resource_.Bytes(0, kLength)); }
  std::string Url(TlsEndpoint endpoint, const std::string& host = "localhost") const {
    return "https://" + host + ":" + std::to_string(Port(endpoint)) + name();
  }
  QL_OpenOptions Trusting(std::uint32_t flags = 0) const {
    QL_OpenOptions options = Options(flags);
    options.caFile = CaFile();
    return options;
  }

  // Initialised with the fixture object, so it is ready when SetUp takes the served bytes from it.
  Resource resource_ = Resource::Pattern(kLength);
};

TEST_F(Https, AVerifiedSourceReadsAnywhereOverOneKeptConnection) {
  for (TlsEndpoint endpoint : {TlsEndpoint::kTrusted, TlsEndpoint::kTrustedTls12}) {
    // The certificate has to verify for the DNS name and for the IP address; each pair opens a
    // source of its own, so the counters below start afresh.
    for (const char* host : {"localhost", "127.0.0.1"}) {
      SCOPED_TRACE(std::string(TlsEndpointName(endpoint)) + " " + host);
      QL_OpenOptions options = Trusting();
      OpenedExSource source(Url(endpoint, host), &options);
      ASSERT_TRUE(source) << QL_GetLastError(nullptr) << "\n" << Log();
      EXPECT_EQ(QL_CAP_LENGTH | QL_CAP_SEEK, source.Capability());
      EXPECT_EQ(kLength, source.Length());
      // The block at 299000 ends exactly at the resource's end: 299000 + 1007 = 300007.
      for (std::int64_t at : {200000, 7, 299000, 100001}) {
        EXPECT_TRUE(Delivers(ReadAt(source, at, 1007), resource_, at, 1007)) << at;
      }
      EXPECT_TRUE(Delivers(ReadAt(source, 150000, 150007, 1), resource_, 150000, 150007));
      EXPECT_EQ(1, source.Counter(QL_INFO_CONNECTIONS));
      // One request for the open, three for the blocks at 200000, 299000 and 100001, and one for
      // the read to the end at 150000.
      EXPECT_EQ(5, source.Counter(QL_INFO_REQUESTS)) << "the read at 7 is served by the opening bytes";
    }
  }
}

TEST_F(Https, ADownloadIsTheFileByteForByte) {
  TempDir dir;
  const std::string target = dir.File("d.bin");
  QL_OpenOptions options = Trusting();
  QL_OpenParams params = Params();
  ASSERT_EQ(1, QL_DownloadFileEx(&params, Wide(Url(TlsEndpoint::kTrusted)).data(), Wide(target).data(), &options,
                                 nullptr, nullptr))
      << QL_GetLastError(nullptr);
  EXPECT_TRUE(SameBytes(ReadFile(target), resource_.Bytes(0, kLength)));
}

TEST_F(Https, EveryCertificateThatCannotBeTrustedFailsTheOpenWith16) {
  struct {
    const char* name;
    TlsEndpoint endpoint;
    bool caFile;
  } cases[] = {
      {"SelfSigned", TlsEndpoint::kSelfSigned, true},
      {"Expired", TlsEndpoint::kExpired, true},
      {"AnotherName", TlsEndpoint::kOtherName, true},
      {"TestCaNotGiven", TlsEndpoint::kTrusted, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    QL_OpenOptions options = c.caFile ? Trusting() : Options();
    OpenedExSource source(Url(c.endpoint), &options);
    EXPECT_FALSE(source);
    // A failed open leaves no source to ask, so the code is read with a null handle.
    EXPECT_EQ(QL_ERR_TLS, QL_GetLastError(nullptr));
  }
}

TEST_F(Https, ARedirectIntoHttpsIsFollowedAndOneOutOfItRefused) {
  TestServer plain;
  plain.Expect(
      Script().Send("HTTP/1.1 302 Found\r\nLocation: " + Url(TlsEndpoint::kTrusted) + "\r\nContent-Length: 0\r\n\r\n"));
  // The first hop is plain HTTP, yet the CA is needed: the redirect's target is verified under
  // these same options.
  QL_OpenOptions options = Trusting();
  OpenedExSource source(plain.Url("/start"), &options);
  ASSERT_TRUE(source) << QL_GetLastError(nullptr);
  EXPECT_EQ(Url(TlsEndpoint::kTrusted), source.Url());
  EXPECT_TRUE(Delivers(ReadAt(source, 1000, 100), resource_, 1000, 100));

  const std::string out = "https://localhost:" + std::to_string(Port(TlsEndpoint::kTrusted)) + "/to-plain-http";
  // Starts at the trusted endpoint with the CA given, so the handshake succeeds and the failure
  // comes from the redirect, as its distinct code confirms.
  OpenedExSource refused(out, &options);
  EXPECT_FALSE(refused);
  EXPECT_EQ(QL_ERR_REDIRECT, QL_GetLastError(nullptr));
}

}  // namespace
}  // namespace ql::test
