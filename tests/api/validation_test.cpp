// Change detection of the extended source: the first answer's strong ETag,
// or else its Last-Modified, goes with every later ranged request as
// If-Range; an answer of another version fails the read with -15 and not
// one byte of it reaches the host.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "api/kept_connection.h"

namespace ql::test {
namespace {

constexpr const char* kFirstDate = "Tue, 01 Dec 2026 10:00:00 GMT";
constexpr const char* kLaterDate = "Wed, 02 Dec 2026 10:00:00 GMT";

TEST(Validation, AResourceChangedAfterTheOpenFailsTheReadAndDeliversNothingOfIt) {
  struct {
    const char* name;
    std::string etag, lastModified;        // as first served
    std::string changedEtag, changedDate;  // after the open
    std::uint32_t flags;
    std::string ifRange;  // sent with the read's request; empty: none
    bool detected;
  } cases[] = {
      {"StrongTag", "\"v1\"", kFirstDate, "\"v2\"", kLaterDate, 0, "\"v1\"", true},
      {"DateOnly", "", kFirstDate, "", kLaterDate, 0, kFirstDate, true},
      {"WeakTagFallsBackToTheDate", "W/\"v1\"", kFirstDate, "W/\"v2\"", kLaterDate, 0, kFirstDate, true},
      {"NoValidator", "", "", "", "", 0, "", false},
      {"TurnedOff", "\"v1\"", kFirstDate, "\"v2\"", kLaterDate, QL_OPEN_NO_VALIDATION, "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TestServer server;
    auto first = std::make_shared<Resource>(Resource::Pattern(300000));
    auto second = std::make_shared<Resource>(Resource::FromBytes(std::string(300000, 'N')));
    ResourceOptions options = KeptAlive();
    options.etag = c.etag;
    options.lastModified = c.lastModified;
    options.changeAfterRequests = 1;
    options.changed = ResourceVersion{second, c.changedEtag, c.changedDate};
    server.ServeResource(first, options);
    QL_OpenOptions open = Options(c.flags);
    OpenedExSource source(server.Url("/v"), &open);
    ASSERT_TRUE(source);
    // The kept first bytes are of the version opened, whatever happens later.
    EXPECT_TRUE(Delivers(ReadAt(source, 0, 1000), *first, 0, 1000));
    Block block = ReadAt(source, 100000, 1000);
    ASSERT_EQ(2u, server.Requests().size());
    EXPECT_EQ(c.ifRange, ParseRequestHead(server.Requests()[1]).Header("If-Range"));
    if (c.detected) {
      EXPECT_EQ(0, block.result);
      EXPECT_EQ(QL_ERR_CHANGED, source.LastError());
      EXPECT_EQ(0u, block.count);
      EXPECT_EQ(std::string(1000, '\x55'), block.buffer);
    } else {
      EXPECT_TRUE(Delivers(block, *second, 100000, 1000)) << "nothing tells the versions apart";
    }
  }
}

// A server that ignores If-Range and answers a range of another version
// still names it by its tag.
TEST(Validation, APartialAnswerWithAnotherStrongTagIsRefused) {
  TestServer server;
  auto resource = std::make_shared<Resource>(Resource::Pattern(200000));
  const std::string tagged =
      "HTTP/1.1 206 Partial\r\nETag: \"a\"\r\nContent-Range: bytes 0-65535/200000\r\n"
      "Content-Length: 65536\r\n\r\n";
  const std::string retagged =
      "HTTP/1.1 206 Partial\r\nETag: \"b\"\r\nContent-Range: bytes 100000-100999/200000\r\n"
      "Content-Length: 1000\r\n\r\n";
  server.Expect(Script()
                    .Send(tagged)
                    .SendResource(resource, 0, 65536)
                    .ReadRequest()
                    .Send(retagged)
                    .SendResource(resource, 100000, 1000));
  OpenedExSource source(server.Url("/t"));
  ASSERT_TRUE(source);
  Block block = ReadAt(source, 100000, 1000);
  EXPECT_EQ(0, block.result);
  EXPECT_EQ(QL_ERR_CHANGED, source.LastError());
  EXPECT_EQ(0u, block.count);
  EXPECT_EQ(std::string(1000, '\x55'), block.buffer);
}

}  // namespace
}  // namespace ql::test
