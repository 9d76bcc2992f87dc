// The library's own waits, on a test clock: a retry's wait and the default
// receive timeout pass at once, while the test still sees that each was
// asked for, how long it was, and that the host's callback or
// QL_CloseSocket ends it.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <future>
#include <memory>
#include <vector>

#include "api/host.h"
#include "api/kept_connection.h"
#include "platform/test_clock.h"
#include "support/same_bytes.h"
#include "support/server_connection.h"

namespace ql::test {
namespace {

using platform::TestClock;

constexpr auto kDeadline = std::chrono::seconds(10);

std::atomic<bool> stopNow{false};
std::int32_t QL_CALL StopWhenTold() { return stopNow ? 1 : 0; }

// A Retry-After of a day waits 5 s, no more; the host's callback is polled
// throughout the wait and ends it, and so does QL_CloseSocket.
TEST(Retries, RetryAfterIsCappedAtFiveSecondsAndTheCallbackOrCloseSocketEndsTheWait) {
  auto resource = std::make_shared<Resource>(Resource::Pattern(200000));
  enum { kWaited, kStopped, kClosed };
  for (int how : {kWaited, kStopped, kClosed}) {
    SCOPED_TRACE(how);
    TestServer server;
    ResourceOptions options = KeptAlive();
    options.faults.push_back(ResourceFault::Status(2, 503, "Retry-After: 86400\r\n"));
    server.ServeResource(resource, options);
    QL_OpenOptions open = Options();
    open.retries = 1;
    OpenedExSource source(server.Url("/w"), &open);
    ASSERT_TRUE(source);
    stopNow = false;
    QL_SetCallBack(source.get(), StopWhenTold);
    TestClock clock(how == kWaited ? TestClock::Sleeps::kPassAtOnce : TestClock::Sleeps::kHeld);
    const std::uint32_t started = clock.Now();
    auto read = std::async(std::launch::async, [&] { return ReadAt(source, 100000, 1000); });
    if (how != kWaited) {
      ASSERT_TRUE(clock.WaitSleeping(kDeadline)) << "the read never waited";
      if (how == kStopped) stopNow = true;
      if (how == kClosed) QL_CloseSocket(source.get());
      // The waiting thread looks again once its slice of the wait is over.
      clock.Advance(clock.PendingLength());
    }
    const bool ended = read.wait_for(kDeadline) == std::future_status::ready;
    if (!ended) clock.Advance(5000);  // so the test fails instead of hanging
    ASSERT_TRUE(ended) << "the wait did not end";
    Block block = read.get();
    if (how == kWaited) {
      EXPECT_TRUE(Delivers(block, *resource, 100000, 1000));
      EXPECT_EQ(3u, server.Requests().size());
      EXPECT_EQ(5000u, clock.Slept()) << "the wait is capped at 5 s";
    } else {
      EXPECT_EQ(0, block.result);
      EXPECT_EQ(how == kStopped ? QL_ERR_CANCELLED : 10004, source.LastError());
      EXPECT_EQ(2u, server.Requests().size());
      EXPECT_LT(clock.Now() - started, 5000u) << "the wait went on";
    }
  }
}

// Every receive the call made timed out after the default 2500 ms. The
// test server's own receives, polling its stop signal, run on the same
// clock and are not the call's.
void ExpectDefaultTimeouts(const TestClock& clock) {
  std::vector<std::uint32_t> timeouts;
  for (std::uint32_t timeout : clock.ReceiveTimeouts())
    if (timeout != static_cast<std::uint32_t>(kServerPollMilliseconds)) timeouts.push_back(timeout);
  EXPECT_FALSE(timeouts.empty()) << "no receive timed out";
  for (std::uint32_t timeout : timeouts) EXPECT_EQ(2500u, timeout);
}

TEST(HttpOpen, ASilentServerTimesOutWithTheDefaultTimeout) {
  TestServer server;
  server.Expect(Script().Silent());
  TestClock clock(TestClock::Sleeps::kHeld, TestClock::Receives::kTimeOutAtOnce);
  OpenedSource source(server.Url("/quiet"));
  EXPECT_FALSE(source);
  EXPECT_EQ(10060, QL_GetLastError(nullptr));
  ExpectDefaultTimeouts(clock);
}

// A negative timeout means the default, not an unsigned 49 days; the host
// still reads back what it set.
TEST(HttpRead, ANegativeTimeoutMeansTheDefault) {
  auto resource = std::make_shared<Resource>(Resource::Pattern(1000));
  TestServer server;
  server.ServeResource(resource, ResourceOptions());
  OpenedSource source(server.Url("/r"));
  ASSERT_TRUE(source);
  server.Expect(Script().Silent());
  ASSERT_EQ(1, QL_SetTimeout(source.get(), -1));
  std::int32_t timeout = 0;
  ASSERT_EQ(1, QL_GetTimeout(source.get(), &timeout));
  EXPECT_EQ(-1, timeout);
  TestClock clock(TestClock::Sleeps::kHeld, TestClock::Receives::kTimeOutAtOnce);
  char buffer[10];
  std::uint32_t count = 0;
  auto reader = std::async(std::launch::async, [&] { return QL_ReadURL(source.get(), buffer, 10, &count, 0); });
  bool ended = reader.wait_for(kDeadline) == std::future_status::ready;
  if (!ended) QL_CloseSocket(source.get());  // so the test fails instead of hanging
  ASSERT_TRUE(ended);
  EXPECT_EQ(0, reader.get());
  EXPECT_EQ(10060, source.LastError());
  ExpectDefaultTimeouts(clock);
}

}  // namespace
}  // namespace ql::test
