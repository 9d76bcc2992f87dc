// One source shared by host threads that do not know they share it: reads
// from several threads each get the bytes of the position they asked for, a
// callback may call into its own source, and opening, closing and aborting
// one URL from many threads at once never leaves a dead handle or a freed
// source behind. Every cross-thread wait has a deadline; the threads that
// could stay blocked are detached, never joined.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "api/host.h"
#include "support/test_server.h"

namespace ql::test {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::int64_t kLength = 65536;
// Far beyond what any of these calls needs; reaching it means a thread waits
// for something that does not come.
constexpr auto kDeadline = std::chrono::seconds(20);

// A server for the pattern resource and the URL it serves. Threads that may
// outlive a failed test hold it through a shared pointer, so it outlives them.
struct Served {
  std::shared_ptr<const Resource> resource = std::make_shared<const Resource>(Resource::Pattern(kLength));
  TestServer server;
  std::vector<QL_WCHAR> url;

  explicit Served(const std::string& path = "/shared") {
    server.ServeResource(resource);
    url = Wide(server.Url(path));
  }
  QL_HANDLE Open() const {
    QL_OpenParams params = Params();
    return QL_Open(url.data(), &params);
  }
};

// Runs work on a thread of its own that is never joined: a call that stays
// blocked then fails its test at the deadline instead of hanging it.
template <typename Result>
std::shared_future<Result> Detached(std::function<Result()> work) {
  auto promise = std::make_shared<std::promise<Result>>();
  std::shared_future<Result> done = promise->get_future().share();
  std::thread([promise, work] { promise->set_value(work()); }).detach();
  return done;
}

template <typename Result>
bool Within(const std::shared_future<Result>& done, Clock::duration limit) {
  return done.wait_for(limit) == std::future_status::ready;
}

// One read at a position, checked against the resource: empty when it
// delivered exactly the bytes there, otherwise what went wrong.
std::string ReadAndCheck(QL_HANDLE h, std::int64_t position, std::uint32_t length, int toEnd) {
  std::string buffer(length, '\0');
  std::uint32_t count = 0;
  const std::int32_t result = QL_ReadURLEx(h, position, &buffer[0], length, &count, toEnd);
  const std::string where = " at " + std::to_string(position) + " for " + std::to_string(length);
  if (result != 1) return "result " + std::to_string(result) + " code " + std::to_string(QL_GetLastError(h)) + where;
  const auto expected = static_cast<std::uint32_t>(std::min<std::int64_t>(length, kLength - position));
  if (count != expected) return "count " + std::to_string(count) + where;
  if (buffer.compare(0, count, PatternBytes(position, count)) != 0) return "wrong bytes" + where;
  return "";
}

struct Problems {
  std::mutex mutex;
  std::vector<std::string> seen;
  std::atomic<int> reads{0};

  void Add(std::string text) {
    std::lock_guard<std::mutex> guard(mutex);
    if (seen.size() < 20) seen.push_back(std::move(text));
  }
  void Report() {
    std::lock_guard<std::mutex> guard(mutex);
    for (const std::string& problem : seen) ADD_FAILURE() << problem;
  }
};

// The many-thread runs make hundreds of opens and reads one after another
// through the source's lock; how long they take together depends on the
// machine's load alone. A hang shows as reads that stop ending, so the
// threads fail only when a whole kDeadline passes without one.
bool EndWhileReadsEnd(std::vector<std::shared_future<int>>& threads, const std::atomic<int>& reads) {
  int seen = reads.load();
  Clock::time_point stalledSince = Clock::now();
  for (auto& thread : threads) {
    while (!Within(thread, std::chrono::milliseconds(100))) {
      const int now = reads.load();
      if (now != seen) {
        seen = now;
        stalledSince = Clock::now();
      } else if (Clock::now() - stalledSince >= kDeadline) {
        return false;
      }
    }
  }
  return true;
}

struct ThreadsCase {
  const char* name;
  int threads;
  int cycles;  // each cycle opens the URL, reads, and closes it again
  int readsPerCycle;
  bool holdFirstOpen;  // one reference held for the whole run, so the source lives throughout
};

// Each thread reads blocks at random positions of the one shared source,
// half of them to the end so that the connection stays open for whoever
// reads next. A read-ex is one unit: whatever the other threads do, its
// bytes are the resource's at the position it asked for.
TEST(SharedSource, ThreadsReadingOneUrlEachGetTheBytesAtThePositionTheyAskedFor) {
  const ThreadsCase cases[] = {
      {"two threads on one long-lived source", 2, 1, 150, true},
      {"sixteen threads opening, reading and closing", 16, 25, 4, false},
  };
  for (const ThreadsCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto served = std::make_shared<Served>();
    auto problems = std::make_shared<Problems>();
    QL_HANDLE held = c.holdFirstOpen ? served->Open() : nullptr;
    if (c.holdFirstOpen) {
      ASSERT_NE(nullptr, held);
      ASSERT_EQ(1, QL_SetTimeout(held, 30000));
    }

    std::vector<std::shared_future<int>> threads;
    for (int t = 0; t < c.threads; ++t) {
      threads.push_back(Detached<int>([served, problems, c, t] {
        std::mt19937 random(static_cast<std::uint32_t>(t * 7919 + 17));
        for (int cycle = 0; cycle < c.cycles; ++cycle) {
          QL_HANDLE h = served->Open();
          if (h == nullptr) {
            problems->Add("open failed with " + std::to_string(QL_GetLastError(nullptr)));
            continue;
          }
          QL_SetTimeout(h, 30000);
          for (int i = 0; i < c.readsPerCycle; ++i) {
            const auto position = static_cast<std::int64_t>(random() % kLength);
            const std::uint32_t length = 1 + random() % 4096;
            std::string problem = ReadAndCheck(h, position, length, static_cast<int>(random() % 2));
            ++problems->reads;
            if (!problem.empty()) problems->Add(problem);
          }
          QL_Close(h);
        }
        return 0;
      }));
    }
    ASSERT_TRUE(EndWhileReadsEnd(threads, problems->reads)) << "no read ended for " << kDeadline.count() << " s";
    problems->Report();
    EXPECT_EQ(c.threads * c.cycles * c.readsPerCycle, problems->reads.load());
    if (held != nullptr) {
      std::int32_t capability = 0;
      EXPECT_EQ(1, QL_GetCapability(held, &capability)) << "the held reference keeps the source";
      QL_Close(held);
      EXPECT_EQ(QL_ERR_INVALID_HANDLE, QL_GetCapability(held, &capability));
    }
  }
}

// The callback runs inside the read, on the reading thread, and calls into
// the same source: getters, setters, and a set position, which takes the
// source's turn that the read already holds.
std::atomic<QL_HANDLE> callbackSource{nullptr};
std::atomic<int> callbackPolls{0};
std::atomic<int> callbackFailures{0};

std::int32_t QL_CALL CallIntoOwnSource() {
  QL_HANDLE h = callbackSource;
  std::int64_t position = -2;
  std::int64_t length = -1;
  if (QL_GetCurrentPosition(h, &position) != 1) ++callbackFailures;
  if (QL_GetContentLength(h, &length) != 1 || length != kLength) ++callbackFailures;
  if (QL_SetTimeout(h, 30000) != 1) ++callbackFailures;
  if (QL_SetCallBack(h, CallIntoOwnSource) != 1) ++callbackFailures;
  if (QL_SetPosition(h, position < 0 ? 0 : position) != 1) ++callbackFailures;
  ++callbackPolls;
  return 0;
}

TEST(SharedSource, ACallbackMayCallIntoItsOwnSourceWithoutDeadlock) {
  auto served = std::make_shared<Served>();
  QL_HANDLE h = served->Open();
  ASSERT_NE(nullptr, h);
  callbackSource = h;
  ASSERT_EQ(1, QL_SetCallBack(h, CallIntoOwnSource));
  served->server.Expect(
      Script().Send("HTTP/1.0 206 Partial\r\nContent-Length: 30\r\n\r\n").SendSlowly(PatternBytes(100, 30), 5).Close());
  auto reader = Detached<std::string>([h] { return ReadAndCheck(h, 100, 30, 0); });
  ASSERT_TRUE(Within(reader, kDeadline)) << "the callback deadlocked inside the read";
  EXPECT_EQ("", reader.get());
  EXPECT_GT(callbackPolls.load(), 1);
  EXPECT_EQ(0, callbackFailures.load());
  std::int64_t position = 0;
  ASSERT_EQ(1, QL_GetCurrentPosition(h, &position));
  EXPECT_EQ(130, position);
  QL_SetCallBack(h, nullptr);
  QL_Close(h);
}

// Both opens are held at the server until both have asked, so both make a
// source of their own. The second to register shares the first one's and
// discards its own: one source, two references.
TEST(SharedSource, TwoThreadsOpeningANewUrlAtOnceShareOneSource) {
  auto served = std::make_shared<Served>("/both");
  struct Gate {
    std::mutex mutex;
    std::condition_variable arrived;
    int heads = 0;
  };
  auto gate = std::make_shared<Gate>();
  auto answer = MakeResourceHandler(served->resource, ResourceOptions());
  served->server.SetHandler([gate, answer](const std::string& request, int connection) {
    if (request.compare(0, 5, "HEAD ") == 0) {
      std::unique_lock<std::mutex> lock(gate->mutex);
      ++gate->heads;
      gate->arrived.notify_all();
      gate->arrived.wait_for(lock, std::chrono::seconds(10), [&] { return gate->heads >= 2; });
    }
    return answer(request, connection);
  });

  auto first = Detached<QL_HANDLE>([served] { return served->Open(); });
  auto second = Detached<QL_HANDLE>([served] { return served->Open(); });
  ASSERT_TRUE(Within(first, kDeadline));
  ASSERT_TRUE(Within(second, kDeadline));
  QL_HANDLE a = first.get();
  QL_HANDLE b = second.get();
  ASSERT_NE(nullptr, a);
  ASSERT_NE(nullptr, b);
  EXPECT_EQ(2, gate->heads) << "both opens went to the server";
  EXPECT_EQ(a, b) << "one URL, one source";
  QL_Close(a);
  EXPECT_EQ("", ReadAndCheck(b, 500, 100, 0)) << "the other reference keeps the source";
  QL_Close(b);
  std::int32_t capability = 0;
  EXPECT_EQ(QL_ERR_INVALID_HANDLE, QL_GetCapability(b, &capability));
  if (a != b) {
    EXPECT_EQ(QL_ERR_INVALID_HANDLE, QL_GetCapability(a, &capability));
  }
}

// Threads open and close one URL over and over, so its source is made and
// destroyed again and again, while a watchdog that holds no reference aborts
// whatever handle was opened last. Every handle QL_Open returns is alive
// until its holder closes it, and the watchdog never reaches a freed source.
TEST(SharedSource, OpeningClosingAndAbortingOneUrlFromManyThreadsLeavesNoDeadHandle) {
  constexpr int kThreads = 12;
  constexpr auto kRun = std::chrono::seconds(3);
  auto served = std::make_shared<Served>("/churn");
  auto problems = std::make_shared<Problems>();
  auto last = std::make_shared<std::atomic<QL_HANDLE>>(nullptr);
  auto stop = std::make_shared<std::atomic<bool>>(false);

  auto watchdog = Detached<int>([last, stop] {
    int aborts = 0;
    while (!*stop) {
      QL_CloseSocket(*last);
      ++aborts;
    }
    return aborts;
  });
  const Clock::time_point stopStarting = Clock::now() + kRun;
  std::vector<std::shared_future<int>> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.push_back(Detached<int>([served, problems, last, stopStarting] {
      int opens = 0;
      while (Clock::now() < stopStarting) {
        QL_HANDLE h = served->Open();
        if (h == nullptr) {
          problems->Add("open failed with " + std::to_string(QL_GetLastError(nullptr)));
          continue;
        }
        ++opens;
        *last = h;
        std::int32_t capability = 0;
        if (QL_GetCapability(h, &capability) != 1 || capability != (QL_CAP_LENGTH | QL_CAP_SEEK)) {
          problems->Add("a handle just opened is refused");
        }
        QL_Close(h);
      }
      return opens;
    }));
  }
  const Clock::time_point until = Clock::now() + kRun + kDeadline;
  int opens = 0;
  bool allEnded = true;
  for (auto& thread : threads) {
    const bool ended = Within(thread, until - Clock::now());
    allEnded = allEnded && ended;
    if (ended) opens += thread.get();
  }
  *stop = true;
  ASSERT_TRUE(allEnded) << "an opening thread hangs";
  ASSERT_TRUE(Within(watchdog, kDeadline)) << "QL_CloseSocket hangs";
  problems->Report();
  EXPECT_GT(opens, kThreads);
  RecordProperty("opens", opens);
  RecordProperty("aborts", watchdog.get());
}

}  // namespace
}  // namespace ql::test
