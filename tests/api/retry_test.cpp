// Retries of the extended source: a refused, reset or cut connection, a
// timed-out receive and the statuses a server means as "later" are asked
// again, from the first byte not yet delivered, after a wait that polls the
// host; never a byte twice, never one missing.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <memory>
#include <string>

#include "api/kept_connection.h"
#include "support/same_bytes.h"
#include "support/tcp_queues.h"
#include "support/temp_dir.h"

namespace ql::test {
namespace {

using Fault = ResourceFault;

// A server resets a connection once the client has taken in the bytes before
// the reset, which takes seconds on a busy machine; the client's receive
// timeout outlasts that wait, so it meets the reset, never its own timeout.
constexpr std::int32_t kOutwaitsTheReset = kLongestDeliveryWaitMilliseconds + 5000;

struct RetryCase {
  const char* name;
  Fault fault;
  std::int32_t errorWithoutRetries;
};

void PrintTo(const RetryCase& c, std::ostream* out) { *out << c.name; }

class Retry : public testing::TestWithParam<RetryCase> {};

// The download's second request (the rest after the opening 64 KiB) meets
// the fault: with retries the file is the resource byte for byte and the
// request after the fault starts where the delivered bytes end; without,
// the download fails with the fault's code and leaves no file.
TEST_P(Retry, ADownloadResumesAtTheFirstByteNotDeliveredAndEndsIdentical) {
  const RetryCase& c = GetParam();
  auto resource = std::make_shared<Resource>(Resource::Pattern(1000000));
  for (bool retries : {true, false}) {
    SCOPED_TRACE(retries ? "with retries" : "without");
    TempDir dir;
    TestServer server;
    ResourceOptions options = KeptAlive();
    options.faults.push_back(c.fault);
    server.ServeResource(resource, options);
    QL_OpenOptions open = Options(retries ? 0 : QL_OPEN_NO_RETRIES);
    open.receiveTimeout = kOutwaitsTheReset;
    QL_OpenParams params = Params();
    const std::string file = dir.File("f.bin");
    std::int32_t result =
        QL_DownloadFileEx(&params, Wide(server.Url("/f")).data(), Wide(file).data(), &open, nullptr, nullptr);
    if (!retries) {
      EXPECT_EQ(0, result);
      EXPECT_EQ(c.errorWithoutRetries, QL_GetLastError(nullptr));
      EXPECT_FALSE(std::filesystem::exists(file));
      continue;
    }
    ASSERT_EQ(1, result) << QL_GetLastError(nullptr);
    EXPECT_TRUE(SameBytes(ReadFile(file), resource->Bytes(0, 1000000)));
    auto ranges = RangesAsked(server);
    ASSERT_EQ(3u, ranges.size());
    const std::int64_t delivered = c.fault.kind == Fault::Kind::kCutBody ? 65536 + c.fault.afterBytes : 65536;
    EXPECT_EQ(delivered, ranges[2].first);
    EXPECT_EQ(999999, ranges[2].second);
  }
}

INSTANTIATE_TEST_SUITE_P(Faults, Retry,
                         testing::Values(RetryCase{"BodyCutByClose", Fault::CutBody(2, 100000), QL_ERR_BODY_ENDED},
                                         RetryCase{"BodyCutByReset", Fault::CutBody(2, 100000, BodyCut::kReset), 10054},
                                         RetryCase{"CloseAfterTheHead", Fault::CloseAfterHead(2), QL_ERR_BODY_ENDED},
                                         RetryCase{"ServiceUnavailable", Fault::Status(2, 503, "Retry-After: 0\r\n"),
                                                   QL_ERR_STATUS_UNKNOWN},
                                         RetryCase{"InternalError", Fault::Status(2, 500), QL_ERR_HTTP_500},
                                         RetryCase{"TooManyRequests", Fault::Status(2, 429), QL_ERR_STATUS_UNKNOWN}),
                         [](const testing::TestParamInfo<RetryCase>& info) { return std::string(info.param.name); });

TEST(Retries, ABlockCutInItsMiddleIsCompletedByOneMoreRequestForItsRest) {
  TestServer server;
  auto resource = std::make_shared<Resource>(Resource::Pattern(1000000));
  ResourceOptions options = KeptAlive();
  options.faults.push_back(Fault::CutBody(2, 30000, BodyCut::kReset));
  server.ServeResource(resource, options);
  QL_OpenOptions open = Options();
  open.receiveTimeout = kOutwaitsTheReset;
  OpenedExSource source(server.Url("/b"), &open);
  ASSERT_TRUE(source);
  EXPECT_TRUE(Delivers(ReadAt(source, 500000, 100000), *resource, 500000, 100000));
  auto ranges = RangesAsked(server);
  ASSERT_EQ(3u, ranges.size());
  EXPECT_EQ((std::pair<std::int64_t, std::int64_t>{500000, 599999}), ranges[1]);
  EXPECT_EQ((std::pair<std::int64_t, std::int64_t>{530000, 599999}), ranges[2]);
  EXPECT_EQ(65536 + 100000, source.Counter(QL_INFO_BYTES));
}

TEST(Retries, TheBudgetEndsWithTheLastCauseAndAHostErrorIsNeverRetried) {
  TestServer server;
  auto resource = std::make_shared<Resource>(Resource::Pattern(200000));
  ResourceOptions options = KeptAlive();
  for (int request = 2; request <= 10; ++request) options.faults.push_back(Fault::Status(request, 502));
  server.ServeResource(resource, options);
  QL_OpenOptions open = Options();
  open.retries = 3;
  OpenedExSource source(server.Url("/b"), &open);
  ASSERT_TRUE(source);
  EXPECT_EQ(0, ReadAt(source, 100000, 10).result);
  EXPECT_EQ(QL_ERR_STATUS_UNKNOWN, source.LastError());
  EXPECT_EQ(5u, server.Requests().size()) << "the open, the read and three retries";
  // A 404 is an answer, not a failure to get one.
  TestServer missing;
  missing.ServeResource(resource, KeptAlive());
  OpenedExSource found(missing.Url("/b"));
  ASSERT_TRUE(found);
  missing.ServeResource(resource, [] {
    ResourceOptions gone = KeptAlive();
    gone.status = 404;
    return gone;
  }());
  QL_CloseSocket(found.get());
  EXPECT_EQ(0, ReadAt(found, 100000, 10).result);
  EXPECT_EQ(QL_ERR_HTTP_404, found.LastError());
  EXPECT_EQ(2u, missing.Requests().size());
}

TEST(Retries, ARefusedConnectionIsRetriedAndThenReportedAsRefused) {
  QL_OpenParams params = Params();
  QL_OpenOptions open = Options();
  open.retries = 1;
  // Port 1 of loopback: nothing listens there.
  const std::string url = "http://127.0.0.1:1/x";
  EXPECT_EQ(nullptr, QL_OpenEx(Wide(url).data(), &params, &open));
  EXPECT_EQ(10061, QL_GetLastError(nullptr));
}

}  // namespace
}  // namespace ql::test
