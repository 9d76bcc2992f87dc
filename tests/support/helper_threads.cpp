#include "support/helper_threads.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace ql::test {
namespace {

// Enough for every test's helpers at once; more start only when needed.
constexpr std::size_t kFirstHelpers = 4;
// Past this the first helpers are given up on, and jobs start their own.
constexpr auto kStartBound = std::chrono::seconds(60);

class HelperThreads {
 public:
  HelperThreads() {
    for (std::size_t i = 0; i < kFirstHelpers; ++i) Start(nullptr);
    std::unique_lock<std::mutex> lock(lock_);
    ready_.wait_for(lock, kStartBound, [&] { return idle_.size() == kFirstHelpers; });
  }

  // Each job goes to one helper of its own, so a job never waits behind
  // another that is blocked.
  void Run(std::function<void()> job) {
    std::unique_lock<std::mutex> lock(lock_);
    if (idle_.empty()) {
      lock.unlock();
      Start(std::move(job));
      return;
    }
    Helper* helper = idle_.back();
    idle_.pop_back();
    helper->job = std::move(job);
    helper->wake.notify_one();
  }

 private:
  struct Helper {
    std::function<void()> job;
    std::condition_variable wake;
  };

  void Start(std::function<void()> first) {
    auto* helper = new Helper;  // lives as long as its thread, which never ends
    helper->job = std::move(first);
    std::thread([this, helper] { Serve(*helper); }).detach();
  }

  void Serve(Helper& helper) {
    std::unique_lock<std::mutex> lock(lock_);
    for (;;) {
      std::function<void()> job = std::move(helper.job);
      helper.job = nullptr;
      if (job) {
        lock.unlock();
        job();
        job = nullptr;  // what the job holds goes before the helper waits again
        lock.lock();
      }
      idle_.push_back(&helper);
      ready_.notify_all();
      helper.wake.wait(lock, [&] { return helper.job != nullptr; });
    }
  }

  std::mutex lock_;
  std::condition_variable ready_;
  std::vector<Helper*> idle_;
};

}  // namespace

void RunOnHelperThread(std::function<void()> job) {
  // Never destroyed: helpers may still be blocked when the program ends.
  static HelperThreads* helpers = new HelperThreads;
  helpers->Run(std::move(job));
}

}  // namespace ql::test
