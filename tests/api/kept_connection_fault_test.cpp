// Faults on kept connections, each with retries off (what the fault itself
// gives) and on (what a host then sees): two block reads after the open,
// requests 2 and 3, on a connection kept from the open.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "api/kept_connection.h"

namespace ql::test {
namespace {

using Fault = ResourceFault;

struct KeptFault {
  const char* name;
  Fault fault;
  bool chunked;
  // Without retries: the read that fails (0: none) and its code.
  int failingRead;
  std::int32_t error;
};

void PrintTo(const KeptFault& c, std::ostream* out) { *out << c.name; }

class KeptConnectionFault : public testing::TestWithParam<KeptFault> {};

TEST_P(KeptConnectionFault, EndsWithItsCodeOrIsOvercomeWithEveryByteRight) {
  const KeptFault& c = GetParam();
  auto resource = std::make_shared<Resource>(Resource::Pattern(400000));
  for (bool retries : {false, true}) {
    SCOPED_TRACE(retries ? "with retries" : "without");
    TestServer server;
    ResourceOptions options = KeptAlive();
    options.chunked = c.chunked;
    options.chunkSize = 1000;
    options.faults.push_back(c.fault);
    server.ServeResource(resource, options);
    QL_OpenOptions open = Options(QL_OPEN_NO_READ_AHEAD | (retries ? 0 : QL_OPEN_NO_RETRIES));
    OpenedExSource source(server.Url("/f"), &open);
    ASSERT_TRUE(source);
    const std::int64_t positions[] = {100000, 200000};
    for (int read = 1; read <= 2; ++read) {
      const std::int64_t at = positions[read - 1];
      Block block = ReadAt(source, at, 5000);
      if (!retries && read == c.failingRead) {
        EXPECT_EQ(0, block.result) << "read " << read;
        EXPECT_EQ(c.error, source.LastError()) << "read " << read;
        EXPECT_EQ(block.bytes, resource->Bytes(at, block.count)) << "what was delivered is right";
      } else {
        EXPECT_TRUE(Delivers(block, *resource, at, 5000)) << "read " << read;
      }
    }
  }
}

// Encoded in chunks of 1000 bytes, a chunk takes 1007 bytes on the wire:
// 1009 bytes cut the second size line after two of its digits.
INSTANTIATE_TEST_SUITE_P(
    Rows, KeptConnectionFault,
    testing::Values(KeptFault{"ResetBetweenTwoRequests", Fault::ResetBeforeAnswer(3), false, 0, 0},
                    KeptFault{"ChunkedBodyCutInsideASizeLine", Fault::CutBody(2, 1009), true, 1, QL_ERR_BODY_ENDED},
                    KeptFault{"ClosedAfterTheHead", Fault::CloseAfterHead(3), false, 2, QL_ERR_BODY_ENDED},
                    KeptFault{"AnAnswerToARequestNotYetSent",
                              Fault::ExtraBytes(2, "HTTP/1.1 206 Partial\r\nContent-Length: 5\r\n\r\nwrong"), false, 0,
                              0}),
    [](const testing::TestParamInfo<KeptFault>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace ql::test
