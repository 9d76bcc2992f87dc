// Many host threads at once: 32 workers open sources (some of them the same
// few URLs), read blocks at random positions and close them again, while one
// more thread cuts connections short with QL_CloseSocket. Every read must
// either deliver exactly the resource's bytes or fail with a defined code,
// and the whole run must end. Bounded in count and in time.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <future>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "api/host.h"
#include "api/process_state.h"
#include "support/test_server.h"

namespace ql::test {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int kWorkers = 32;
constexpr int kCyclesPerWorker = 24;
constexpr int kReadsPerCycle = 4;
constexpr int kSharedUrls = 4;
constexpr std::int64_t kLength = 200000;
constexpr std::uint32_t kMaxBlock = 20000;
constexpr std::size_t kGuard = 32;
constexpr char kGuardByte = '\x5a';
// No cycle starts after this; the run then only finishes what it is doing.
constexpr auto kTimeBudget = std::chrono::seconds(15);
// Far beyond any finishing run: reaching it means a thread hangs.
constexpr auto kHangLimit = std::chrono::seconds(120);
// The cutting thread waits for this many reads to end before each cut, the
// share an unloaded run cuts. Paced by the clock instead, a loaded machine,
// where every read takes longer, would see nearly every read cut and the
// run would show only failures.
constexpr int kReadsPerCut = 8;

// Winsock may give a just-closed handle's value to the next socket any thread
// opens, so a QL_CloseSocket that lands after a read has fetched the handle
// but before Winsock has it would leave that read on a stranger's connection
// unless the handle outlives the read's use of it. The cutting thread checks
// that on both builds.
constexpr bool kCutAtRandom = true;

bool DefinedFailureCode(std::int32_t code) {
  return code == QL_ERR_STATUS_UNKNOWN || (code <= QL_ERR_NULL_BUFFER && code >= QL_ERR_FILE_WRITE) ||
         (code <= QL_ERR_HTTP_400 && code >= QL_ERR_HTTP_701) || (code >= 10000 && code < 12000);
}

// A source the host shares between workers. The host never overlaps calls on
// one source, except QL_CloseSocket, so the workers take turns with `calls`;
// the reference opened first keeps the source alive for the whole run.
struct SharedSource {
  std::string url;
  QL_HANDLE handle = nullptr;
  std::mutex calls;
};

// A worker's own source while it is open. The closer only reaches it under
// `lock`, and the worker takes it away under `lock` before its last close.
struct Slot {
  std::mutex lock;
  QL_HANDLE handle = nullptr;
};

struct Tally {
  std::atomic<int> reads{0};
  std::atomic<int> delivered{0};
  std::atomic<int> failed{0};
  std::atomic<int> cuts{0};
  std::mutex mutex;
  std::vector<std::string> problems;

  void Problem(std::string text) {
    std::lock_guard<std::mutex> guard(mutex);
    if (problems.size() < 20) problems.push_back(std::move(text));
  }
  void ReadEnded() {
    std::lock_guard<std::mutex> guard(mutex);
    ++ended;
    progress.notify_all();
  }
  void WorkersDone() {
    std::lock_guard<std::mutex> guard(mutex);
    workersDone = true;
    progress.notify_all();
  }
  // False once the workers are done.
  bool WaitForReadsEnded(int count) {
    std::unique_lock<std::mutex> lock(mutex);
    progress.wait(lock, [&] { return workersDone || ended >= count; });
    return !workersDone;
  }

 private:
  std::condition_variable progress;
  int ended = 0;
  bool workersDone = false;
};

class StressRun {
 public:
  explicit StressRun(TestServer& server) : server_(server) {
    for (int i = 0; i < kSharedUrls; ++i) {
      shared_[i].url = server.Url("/shared/" + std::to_string(i));
      QL_OpenParams params = Params();
      shared_[i].handle = QL_Open(Wide(shared_[i].url).data(), &params);
    }
  }

  bool SharedOpened() const {
    return std::all_of(shared_.begin(), shared_.end(), [](const SharedSource& s) { return s.handle != nullptr; });
  }
  void CloseShared() {
    for (SharedSource& s : shared_) QL_Close(s.handle);
  }
  const SharedSource& Shared(int i) const { return shared_[i]; }
  Tally& Result() { return tally_; }

  void Worker(int index, Clock::time_point stopStarting) {
    std::mt19937 random(static_cast<std::uint32_t>(index * 7919 + 1));
    for (int cycle = 0; cycle < kCyclesPerWorker && Clock::now() < stopStarting; ++cycle) {
      if (random() % 3 == 0) {
        SharedCycle(shared_[random() % kSharedUrls], random);
      } else {
        OwnCycle(index, cycle, random);
      }
    }
  }

  void Closer() {
    std::mt19937 random(4242);
    for (int cut = 1; tally_.WaitForReadsEnded(cut * kReadsPerCut); ++cut) {
      // Lands the cut at a random moment of the reads under way.
      std::this_thread::sleep_for(std::chrono::microseconds(random() % 2000));
      std::uint32_t pick = random() % (kWorkers + kSharedUrls);
      if (pick < kSharedUrls) {
        QL_CloseSocket(shared_[pick].handle);
      } else {
        Slot& slot = slots_[pick - kSharedUrls];
        std::lock_guard<std::mutex> guard(slot.lock);
        if (slot.handle != nullptr) QL_CloseSocket(slot.handle);
      }
      ++tally_.cuts;
    }
  }

 private:
  void SharedCycle(SharedSource& s, std::mt19937& random) {
    QL_OpenParams params = Params();
    QL_HANDLE h = QL_Open(Wide(s.url).data(), &params);
    if (h != s.handle) tally_.Problem("a shared URL gave another handle");
    if (h == nullptr) return;
    {
      std::lock_guard<std::mutex> turn(s.calls);
      for (int i = 0; i < kReadsPerCycle; ++i) ReadAtRandom(h, random);
    }
    QL_Close(h);
  }

  void OwnCycle(int index, int cycle, std::mt19937& random) {
    QL_OpenParams params = Params();
    std::string url = server_.Url("/own/" + std::to_string(index) + "/" + std::to_string(cycle));
    QL_HANDLE h = QL_Open(Wide(url).data(), &params);
    if (h == nullptr) {
      tally_.Problem("open failed with " + std::to_string(QL_GetLastError(nullptr)));
      return;
    }
    Slot& slot = slots_[index];
    {
      std::lock_guard<std::mutex> guard(slot.lock);
      slot.handle = h;
    }
    for (int i = 0; i < kReadsPerCycle; ++i) ReadAtRandom(h, random);
    {
      std::lock_guard<std::mutex> guard(slot.lock);
      slot.handle = nullptr;
    }
    QL_Close(h);
  }

  void ReadAtRandom(QL_HANDLE h, std::mt19937& random) {
    const std::int64_t position = static_cast<std::int64_t>(random() % (kLength + 1));
    const std::uint32_t length = random() % (kMaxBlock + 1);
    const int toEnd = static_cast<int>(random() % 2);
    std::string buffer(length + 2 * kGuard, kGuardByte);
    std::uint32_t count = 0;
    ++tally_.reads;
    std::int32_t result = QL_ReadURLEx(h, position, &buffer[kGuard], length, &count, toEnd);
    if (buffer.find_first_not_of(kGuardByte) < kGuard ||
        buffer.find_first_not_of(kGuardByte, kGuard + length) != std::string::npos) {
      tally_.Problem("written outside the buffer");
    }
    const std::string where = " at " + std::to_string(position) + " for " + std::to_string(length);
    if (result == 1) {
      std::uint32_t expected = static_cast<std::uint32_t>(std::min<std::int64_t>(length, kLength - position));
      if (count != expected) {
        tally_.Problem("count " + std::to_string(count) + where);
      } else if (buffer.compare(kGuard, count, PatternBytes(position, count)) != 0) {
        tally_.Problem("wrong bytes" + where);
      }
      ++tally_.delivered;
    } else if (result == 0) {
      std::int32_t code = QL_GetLastError(h);
      if (!DefinedFailureCode(code)) tally_.Problem("code " + std::to_string(code) + where);
      ++tally_.failed;
    } else {
      tally_.Problem("result " + std::to_string(result) + where);
    }
    tally_.ReadEnded();
  }

  TestServer& server_;
  std::array<SharedSource, kSharedUrls> shared_;
  std::array<Slot, kWorkers> slots_;
  Tally tally_;
};

TEST(Stress, ThirtyTwoHostThreadsAndCloseSocketAtRandomGetRightBytesOrDefinedCodes) {
  const int descriptorsBefore = OpenDescriptors();
  {
    TestServer server;
    server.ServeResource(std::make_shared<const Resource>(Resource::Pattern(kLength)));
    StressRun run(server);
    ASSERT_TRUE(run.SharedOpened());

    const Clock::time_point start = Clock::now();
    std::thread closer([&] {
      if (kCutAtRandom) run.Closer();
    });
    std::vector<std::future<void>> workers;
    for (int i = 0; i < kWorkers; ++i) {
      workers.push_back(std::async(std::launch::async, [&run, i, start] { run.Worker(i, start + kTimeBudget); }));
    }
    for (auto& worker : workers) {
      if (worker.wait_until(start + kHangLimit) != std::future_status::ready) {
        ADD_FAILURE() << "a worker hangs";
        std::abort();  // threads that never end cannot be joined
      }
    }
    run.Result().WorkersDone();
    closer.join();

    run.CloseShared();
    std::int32_t capability = 0;
    for (int i = 0; i < kSharedUrls; ++i) {
      EXPECT_EQ(QL_ERR_INVALID_HANDLE, QL_GetCapability(run.Shared(i).handle, &capability))
          << "the last close releases a shared source";
    }

    Tally& tally = run.Result();
    for (const std::string& problem : tally.problems) ADD_FAILURE() << problem;
    EXPECT_GT(tally.delivered.load(), 0);
    EXPECT_EQ(tally.reads.load(), tally.delivered.load() + tally.failed.load());
    RecordProperty("reads", tally.reads.load());
    RecordProperty("failed", tally.failed.load());
    RecordProperty("cuts", tally.cuts.load());
  }
  if (descriptorsBefore >= 0) {
    EXPECT_EQ(descriptorsBefore, OpenDescriptors());
  }
}

}  // namespace
}  // namespace ql::test
