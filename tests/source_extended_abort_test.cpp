// An abort reaches an extended source while it is still connecting, which
// no handle function can show: the open has not returned a handle yet.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <vector>

#include "platform/fault_injection.h"
#include "source/extended_source.h"
#include "support/unanswered_listener.h"

namespace ql::source {
namespace {

TEST(WebSourceAbort, AnAbortEndsAConnectInProgressWith10004) {
  test::UnansweredListener silent("127.0.0.2", 0);
  ASSERT_TRUE(silent.Ready());
  std::string text = "http://127.0.0.2:" + std::to_string(silent.Port()) + "/a";
  std::vector<WideChar> url(text.begin(), text.end());
  url.push_back(0);
  ExtendedSource source;
  ExtendedOptions options;
  options.connectTimeout = 20000;
  QL_OpenParams params{0, 0, 0, nullptr};
  platform::FaultInjector connects;
  auto started = std::chrono::steady_clock::now();
  auto opening = std::async(std::launch::async, [&] {
    int opened = source.OpenEx(url.data(), &params, options);
    return std::make_pair(opened, platform::GetThreadError());
  });
  // The abort comes once the connect is under way; one that came before the
  // open started would find nothing to end and the wait would fail.
  ASSERT_TRUE(connects.WaitEntered(platform::SystemCall::kConnect, 1, std::chrono::seconds(10)))
      << "the open never connected";
  source.Abort();
  ASSERT_EQ(std::future_status::ready, opening.wait_for(std::chrono::seconds(5))) << "the connect was not ended";
  auto outcome = opening.get();
  EXPECT_EQ(0, outcome.first);
  EXPECT_EQ(platform::kWsaEintr, outcome.second);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
}

}  // namespace
}  // namespace ql::source
