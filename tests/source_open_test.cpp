// What opening records that the interface does not show: the probe's
// transfer coding, and that it never polls a callback.
#include <gtest/gtest.h>

#include <vector>

#include "source/classic_source.h"
#include "support/test_server.h"

namespace ql::source {
namespace {

std::vector<WideChar> Wide(const std::string& text) {
  std::vector<WideChar> wide(text.begin(), text.end());
  wide.push_back(0);
  return wide;
}

TEST(HttpSourceOpen, OnlyAWholeChunkedCodingMarksTheProbeChunked) {
  struct Case {
    const char* coding;
    int chunked;
  } cases[] = {{"chunked", 1}, {"Chunked", 1}, {"CHUNKED", 1}, {"chunked, gzip", 0}, {"gzip", 0}, {"", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.coding);
    test::TestServer server;
    server.Expect(test::Script().Send("HTTP/1.0 200 OK\r\nContent-Length: 10\r\n\r\n").Close());
    server.Expect(
        test::Script()
            .Send(std::string("HTTP/1.1 206 Partial\r\nTransfer-Encoding: ") + c.coding + "\r\n\r\n1\r\nx\r\n0\r\n\r\n")
            .Close());
    ClassicSource source;
    QL_OpenParams params{0, 0, 0, nullptr};
    ASSERT_EQ(1, source.Open(Wide(server.Url("/c")).data(), &params));
    std::int32_t capability = 0;
    source.GetCapability(&capability);
    EXPECT_EQ(QL_CAP_LENGTH | QL_CAP_SEEK, capability);
    EXPECT_EQ(c.chunked, source.Chunked());
  }
}

int polls = 0;
std::int32_t QL_CALL CountPoll() {
  ++polls;
  return 1;
}

// Reads poll the callback before every receive of a head; opening has no
// handle a host could have set one on, and polls nothing even when one is set.
TEST(HttpSourceOpen, OpeningNeverPollsTheCallback) {
  test::TestServer server;
  server.Expect(test::Script().Send("HTTP/1.0 200 OK\r\n").Sleep(100).Send("Content-Length: 10\r\n\r\n").Close());
  server.Expect(test::Script().Send("HTTP/1.0 206 Partial\r\n").Sleep(100).Send("\r\nx").Close());
  ClassicSource source;
  source.callback = CountPoll;
  polls = 0;
  QL_OpenParams params{0, 0, 0, nullptr};
  ASSERT_EQ(1, source.Open(Wide(server.Url("/c")).data(), &params));
  std::int32_t capability = 0;
  source.GetCapability(&capability);
  EXPECT_EQ(QL_CAP_LENGTH | QL_CAP_SEEK, capability);
  EXPECT_EQ(0, polls);
}

}  // namespace
}  // namespace ql::source
