// Change detection of the extended source: the first answer's strong ETag,
// or else its Last-Modified where that is a strong date, goes with every
// later ranged request as If-Range; every later answer is compared with the
// version opened by what it shows, and one of another version fails the read
// with -15 without one byte of it reaching the host.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "api/kept_connection.h"
#include "support/temp_dir.h"

namespace ql::test {
namespace {

constexpr const char* kFirstDate = "Tue, 01 Dec 2026 10:00:00 GMT";
constexpr const char* kLaterDate = "Wed, 02 Dec 2026 10:00:00 GMT";
// What the server's clock says as it answers: a day after the first date,
// which makes that date a strong validator; or within its minute.
const std::string kServedADayLater = "Date: Wed, 02 Dec 2026 10:00:00 GMT\r\n";
const std::string kServedWithinTheMinute = "Date: Tue, 01 Dec 2026 10:00:30 GMT\r\n";

TEST(Validation, AResourceChangedAfterTheOpenFailsTheReadAndDeliversNothingOfIt) {
  struct {
    const char* name;
    std::string etag, lastModified;        // as first served
    std::string changedEtag, changedDate;  // after the open
    std::uint32_t flags;
    std::string date;     // the server's Date line
    std::string ifRange;  // sent with the read's request; empty: none
    bool detected;
  } cases[] = {
      {"StrongTag", "\"v1\"", kFirstDate, "\"v2\"", kLaterDate, 0, kServedADayLater, "\"v1\"", true},
      {"DateOnly", "", kFirstDate, "", kLaterDate, 0, kServedADayLater, kFirstDate, true},
      {"WeakTagFallsBackToTheDate", "W/\"v1\"", kFirstDate, "W/\"v2\"", kLaterDate, 0, kServedADayLater, kFirstDate,
       true},
      // A date within its own minute may name two versions: it is not sent,
      // and the answer's own date tells the change.
      {"DateTooRecentToSend", "", kFirstDate, "", kLaterDate, 0, kServedWithinTheMinute, "", true},
      {"NoDateFromTheServer", "W/\"v1\"", kFirstDate, "W/\"v2\"", kLaterDate, 0, "", "", true},
      {"NoValidator", "", "", "", "", 0, kServedADayLater, "", false},
      {"TurnedOff", "\"v1\"", kFirstDate, "\"v2\"", kLaterDate, QL_OPEN_NO_VALIDATION, kServedADayLater, "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TestServer server;
    auto first = std::make_shared<Resource>(Resource::Pattern(300000));
    auto second = std::make_shared<Resource>(Resource::FromBytes(std::string(300000, 'N')));
    ResourceOptions options = KeptAlive();
    options.etag = c.etag;
    options.lastModified = c.lastModified;
    options.extraHeaders = c.date;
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

// A server that never judges If-Range serves whatever version it has now.
// Whatever shows the change (another strong tag, a weak tag or none where a
// strong one was, another date) refuses the answer, for block reads and
// downloads alike, and on a source whose server names no total, whose read
// in order is cut and asked for again from the middle.
TEST(Validation, AServerThatIgnoresIfRangeNeverSplicesTwoVersions) {
  struct {
    const char* name;
    std::string etag, lastModified;
    std::string changedEtag, changedDate;
    bool hidesTotal;
  } cases[] = {
      {"AnotherStrongTag", "\"v1\"", kFirstDate, "\"v2\"", kFirstDate, false},
      {"AWeakTagNow", "\"v1\"", kFirstDate, "W/\"v1\"", kFirstDate, false},
      {"NoTagNow", "\"v1\"", kFirstDate, "", kFirstDate, false},
      {"AnotherDate", "", kFirstDate, "", kLaterDate, false},
      {"NoTotalAndACutInOrder", "\"v1\"", kFirstDate, "\"v2\"", kFirstDate, true},
  };
  const std::int64_t kSize = 300000;
  auto first = std::make_shared<Resource>(Resource::Pattern(kSize));
  auto second = std::make_shared<Resource>(Resource::FromBytes(std::string(kSize, 'N')));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ResourceOptions options = KeptAlive();
    options.etag = c.etag;
    options.lastModified = c.lastModified;
    options.extraHeaders = kServedADayLater;
    options.ignoresIfRange = true;
    options.hidesTotal = c.hidesTotal;
    options.changed = ResourceVersion{second, c.changedEtag, c.changedDate};
    if (c.hidesTotal) {
      // The open, then the read in order from byte 0, cut where its first
      // block ends; what asks for the rest meets the new version.
      options.cutGet = 2;
      options.cutAfterBytes = 65536;
      options.changeAfterRequests = 2;
    } else {
      options.changeAfterRequests = 1;
    }
    {
      TestServer server;
      server.ServeResource(first, options);
      OpenedExSource source(server.Url("/v"));
      ASSERT_TRUE(source);
      std::int64_t at = 0;
      if (c.hidesTotal) {
        EXPECT_TRUE(Delivers(ReadAt(source, 0, 65536), *first, 0, 65536));
        at = 65536;
      } else {
        EXPECT_TRUE(Delivers(ReadAt(source, 0, 1000), *first, 0, 1000));
        at = 100000;
      }
      Block block = ReadAt(source, at, 1000);
      EXPECT_EQ(0, block.result);
      EXPECT_EQ(QL_ERR_CHANGED, source.LastError());
      EXPECT_EQ(0u, block.count);
      EXPECT_EQ(std::string(1000, '\x55'), block.buffer) << "nothing of the new version";
    }
    {
      TestServer server;
      server.ServeResource(first, options);
      TempDir dir;
      const std::string file = dir.File("out.bin");
      QL_OpenParams params = Params();
      EXPECT_EQ(
          0, QL_DownloadFileEx(&params, Wide(server.Url("/v")).data(), Wide(file).data(), nullptr, nullptr, nullptr));
      EXPECT_EQ(QL_ERR_CHANGED, QL_GetLastError(nullptr));
      EXPECT_FALSE(std::ifstream(file).good()) << "no file of two versions";
    }
  }
}

// A server that takes every date it is sent for a weak one answers a
// date's If-Range with the whole resource. The same version shown, the
// range is asked for again without it, and the read goes on.
TEST(Validation, AWholeAnswerOfTheVersionOpenedIsAskedAgainWithoutIfRange) {
  TestServer server;
  auto resource = std::make_shared<Resource>(Resource::Pattern(300000));
  ResourceOptions options = KeptAlive();
  options.lastModified = kFirstDate;
  options.extraHeaders = kServedADayLater;
  options.datesNeverHold = true;
  server.ServeResource(resource, options);
  OpenedExSource source(server.Url("/d"));
  ASSERT_TRUE(source);
  EXPECT_TRUE(Delivers(ReadAt(source, 200000, 1000), *resource, 200000, 1000));
  const auto requests = server.Requests();
  ASSERT_EQ(3u, requests.size());
  EXPECT_EQ(kFirstDate, ParseRequestHead(requests[1]).Header("If-Range"));
  EXPECT_FALSE(ParseRequestHead(requests[2]).HasHeader("If-Range"));
  EXPECT_EQ((std::pair<std::int64_t, std::int64_t>{200000, 200999}), RangesAsked(server)[2]);
}

}  // namespace
}  // namespace ql::test
