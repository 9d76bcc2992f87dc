// The real-server launchers: each kind comes up on loopback from its
// temporary configuration and answers the library's own request forms
// (upper-case "RANGE:" without a space, lower-case "host:").
#include <gtest/gtest.h>

#include <string>

#include "support/loopback_client.h"
#include "support/real_servers.h"
#include "support/resource.h"
#include "support/same_bytes.h"
#include "support/temp_dir.h"

namespace ql::test {
namespace {

// Sends one HTTP/1.0 request and parses whatever came back. range is the part after "bytes=", such
// as "0-0" or "54321-"; when it is empty, no RANGE line is sent.
Answer Ask(const RealServer& server, const std::string& method, const std::string& path,
           const std::string& range = "") {
  std::string request = method + " " + path + " HTTP/1.0\r\n";
  if (!range.empty()) request += "RANGE:bytes=" + range + "\r\n";
  request += "host:127.0.0.1:" + std::to_string(server.Port()) + "\r\n\r\n";
  return ParseAnswer(Exchange(server.Port(), request).bytes);
}

class SupportRealServer : public testing::TestWithParam<ServerKind> {};

TEST_P(SupportRealServer, ServesFilesWithRangesAsItsKindDoes) {
  std::string whyNot;
  auto server = RealServer::Start(GetParam(), &whyNot);
  // A server that cannot be started here skips the test with its reason instead of failing it.
  if (!server) GTEST_SKIP() << whyNot;
  const std::int64_t size = 100000;
  const std::string name = std::string("support-") + ServerKindName(GetParam()) + ".bin";
  ASSERT_TRUE(WritePatternFile(server->File(name), size));
  // A kind without ranges must ignore the RANGE line and send the whole file with 200, so the
  // expectations below depend on this.
  const bool ranges = ServesRanges(GetParam());

  Answer head = Ask(*server, "HEAD", "/" + name);
  EXPECT_EQ(head.status, 200) << server->Log();
  EXPECT_EQ(head.head.Header("content-length"), "100000");
  EXPECT_EQ(head.body, "");

  Answer probe = Ask(*server, "GET", "/" + name, "0-0");
  EXPECT_EQ(probe.status, ranges ? 206 : 200);
  EXPECT_TRUE(SameBytes(probe.body, ranges ? PatternBytes(0, 1) : PatternBytes(0, size)));

  // The open range runs to the last byte, 99999, which makes 100000 - 54321 = 45679 bytes.
  Answer block = Ask(*server, "GET", "/" + name, "54321-");
  EXPECT_TRUE(SameBytes(block.body, ranges ? PatternBytes(54321, size - 54321) : PatternBytes(0, size)));
  if (ranges) {
    EXPECT_EQ(block.head.Header("content-range"), "bytes 54321-99999/100000");
  }

  EXPECT_EQ(Ask(*server, "GET", "/missing-" + name).status, 404);
}

INSTANTIATE_TEST_SUITE_P(Kinds, SupportRealServer,
                         testing::Values(ServerKind::kNginx, ServerKind::kLighttpd, ServerKind::kLighttpdStock,
                                         ServerKind::kApache, ServerKind::kPythonHttpServer, ServerKind::kQuillonServe),
                         [](const testing::TestParamInfo<ServerKind>& info) {
                           std::string name;
                           // GoogleTest accepts only letters, digits and underscores in these
                           // names, so dashes and dots are left out.
                           for (char c : std::string(ServerKindName(info.param))) {
                             if (c != '-' && c != '.') name += c;
                           }
                           return name;
                         });

TEST(SupportQuillonServe, RefusesWhatAFileServerMustRefuse) {
  std::string whyNot;
  auto server = RealServer::Start(ServerKind::kQuillonServe, &whyNot);
  if (!server) GTEST_SKIP() << whyNot;
  ASSERT_TRUE(WriteFile(server->File("ten.bin"), "0123456789"));
  // The file's offsets are 0 to 9. "10-" starts past the end and gives 416, "-3" means the last
  // three bytes, and "8-100" is cut to bytes 8 and 9. "5-2" runs backwards, so it is ignored and
  // the whole file comes with 200. A path that climbs out of the directory gets 403 whether its
  // dots are plain or percent-encoded, and the directory itself gets 404.
  struct Case {
    std::string method, path, range;
    int status;
    std::string body;
  } cases[] = {
      {"GET", "/ten.bin", "10-", 416, ""},
      {"GET", "/ten.bin", "-3", 206, "789"},
      {"GET", "/ten.bin", "8-100", 206, "89"},
      {"GET", "/ten.bin", "5-2", 200, "0123456789"},
      {"HEAD", "/ten.bin", "2-3", 206, ""},
      {"GET", "/../ten.bin", "", 403, ""},
      {"GET", "/%2e%2e/%2e%2e/etc/passwd", "", 403, ""},
      {"GET", "/", "", 404, ""},
      {"POST", "/ten.bin", "", 501, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.method + " " + c.path + " " + c.range);
    Answer answer = Ask(*server, c.method, c.path, c.range);
    EXPECT_EQ(answer.status, c.status);
    if (c.status != 501) {
      EXPECT_EQ(answer.body, c.body);  // an error page may come with the refusal of a method
    }
  }
}

}  // namespace
}  // namespace ql::test
