// The extended open: one GET whose answer gives length, ranges and the first
// bytes, URLs of every form, redirects, and the options that turn defaults off.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "api/ex_host.h"
#include "support/test_server.h"

namespace ql::test {
namespace {

std::string Get(const std::string& target, const std::string& host, const std::string& range = "0-65535",
                const std::string& extra = "") {
  return "GET " + target + " HTTP/1.0\r\nRANGE:bytes=" + range + "\r\n" + extra + "host:" + host + "\r\n\r\n";
}

TEST(OpenEx, TheVersionIsTheHeadersAndTheOptionsAreChecked) {
  EXPECT_STREQ(QUILLON_VERSION_STRING, QL_GetVersion());
  TestServer server;
  QL_OpenParams params = Params();
  auto url = Wide(server.Url("/r"));
  for (std::uint32_t size : {0u, 4u, 7u}) {
    SCOPED_TRACE(size);
    QL_OpenOptions options = Options();
    options.size = size;
    EXPECT_EQ(nullptr, QL_OpenEx(url.data(), &params, &options));
    EXPECT_EQ(QL_ERR_NO_SOURCE, QL_GetLastError(nullptr));
  }
  QL_OpenParams otherType{0, 1, 0, nullptr};
  EXPECT_EQ(nullptr, QL_OpenEx(url.data(), &otherType, nullptr));
  EXPECT_EQ(QL_ERR_NO_SOURCE, QL_GetLastError(nullptr));
  EXPECT_EQ(nullptr, QL_OpenEx(nullptr, &params, nullptr));
  EXPECT_EQ(nullptr, QL_OpenEx(url.data(), nullptr, nullptr));
  EXPECT_EQ(0u, server.Requests().size()) << "nothing is sent for a refused call";
}

TEST(OpenEx, OneRangedGetOpensAndItsBodyServesTheFirstReads) {
  TestServer server;
  auto resource = std::make_shared<Resource>(Resource::Pattern(100000));
  server.ServeResource(resource);
  OpenedExSource source(server.Url("/a.bin"));
  ASSERT_TRUE(source);
  EXPECT_EQ(QL_CAP_LENGTH | QL_CAP_SEEK, source.Capability());
  EXPECT_EQ(100000, source.Length());
  char block[1000];
  std::uint32_t count = 0;
  ASSERT_EQ(1, QL_ReadURL(source.get(), block, sizeof block, &count, 0));
  EXPECT_EQ(resource->Bytes(0, 1000), std::string(block, count));
  ASSERT_EQ(1, QL_ReadURLEx(source.get(), 60000, block, sizeof block, &count, 0));
  EXPECT_EQ(resource->Bytes(60000, 1000), std::string(block, count));
  EXPECT_EQ((std::vector<std::string>{Get("/a.bin", server.HostAndPort())}), server.Requests());
  // A block that straddles the kept bytes takes the rest with one request.
  ASSERT_EQ(1, QL_ReadURLEx(source.get(), 65000, block, sizeof block, &count, 0));
  EXPECT_EQ(resource->Bytes(65000, 1000), std::string(block, count));
  ASSERT_EQ(2u, server.Requests().size());
  EXPECT_EQ(Get("/a.bin", server.HostAndPort(), "65536-65999"), server.Requests()[1]);
  EXPECT_EQ(2, source.Counter(QL_INFO_REQUESTS));
  EXPECT_EQ(2, source.Counter(QL_INFO_CONNECTIONS));
  EXPECT_EQ(65536 + 464, source.Counter(QL_INFO_BYTES));
  EXPECT_EQ(206, source.Counter(QL_INFO_STATUS) & 0xffffffff);
}

}  // namespace
}  // namespace ql::test
