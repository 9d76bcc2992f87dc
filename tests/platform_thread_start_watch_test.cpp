// The wait at the end of a test program returns as soon as every thread it
// can see has started, whether the thread still runs, is blocked, or ended.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <vector>

#include "platform/thread_start_watch.h"

namespace ql::platform {
namespace {

// Far longer than a thread takes to start: reaching it means the wait could
// not tell that the threads had started.
constexpr std::uint32_t kStartBound = 20000;

TEST(ThreadStartWatch, CountsRunningBlockedAndEndedThreadsAsStarted) {
  std::thread([] {}).join();
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<int> running{0};
  std::vector<std::thread> blocked;
  for (int i = 0; i < 4; ++i) {
    blocked.emplace_back([&running, released] {
      ++running;
      released.wait();
    });
  }
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kStartBound);
  while (running < 4 && std::chrono::steady_clock::now() < end) std::this_thread::yield();
  EXPECT_EQ(4, running.load()) << "the threads never began";
  EXPECT_TRUE(WaitUntilNoThreadIsStarting(kStartBound));
  release.set_value();
  for (std::thread& thread : blocked) thread.join();
  EXPECT_TRUE(WaitUntilNoThreadIsStarting(kStartBound));
}

}  // namespace
}  // namespace ql::platform
