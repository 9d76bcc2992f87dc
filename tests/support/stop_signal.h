// A flag that wakes every thread waiting on it: how the test server tells its
// connection threads to give up sleeps and silences when it is destroyed.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace ql::test {

class StopSignal {
 public:
  void Raise() {
    {
      std::lock_guard<std::mutex> guard(mutex_);
      raised_ = true;
    }
    changed_.notify_all();
  }

  bool Raised() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return raised_;
  }

  // Waits up to the given time (forever when negative); true once raised.
  bool WaitFor(int milliseconds) const {
    std::unique_lock<std::mutex> lock(mutex_);
    if (milliseconds < 0) {
      changed_.wait(lock, [this] { return raised_; });
    } else {
      changed_.wait_for(lock, std::chrono::milliseconds(milliseconds), [this] { return raised_; });
    }
    return raised_;
  }

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  bool raised_ = false;
};

}  // namespace ql::test
