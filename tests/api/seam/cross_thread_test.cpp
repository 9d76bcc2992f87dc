// Reads that another thread acts on while they are under way: QL_CloseSocket
// cuts a blocked read short, the calls that do not move the source answer
// meanwhile, and a callback set from another thread is the one polled next.
// The test knows that the read has reached its receive from the system-call
// seam. The test server makes receives through the same seam, so while a
// test here waits, the connection in play runs a script that never reads
// (WithoutReading) and every connection before it has ended: each receive
// counted is then the reader's. Every cross-thread wait has a deadline; the
// threads that could stay blocked are detached, never joined.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

#include "api/ex_host.h"
#include "support/net_call_watch.h"
#include "support/test_server.h"

namespace ql::test {
namespace {

using platform::SystemCall;

// Far beyond what any of these calls needs; reaching it means a thread waits
// for something that does not come.
constexpr int kDeadlineMilliseconds = 20000;
constexpr auto kDeadline = std::chrono::milliseconds(kDeadlineMilliseconds);
// What a call that must not wait for another thread's read is given: far
// below the blocked read's own 60 s timeout, far above a call that answers at
// once on a loaded machine under wine.
constexpr auto kPrompt = std::chrono::seconds(15);
// The receive timeout of a read left blocked on a silent server: it ends by
// itself then at the latest.
constexpr std::int32_t kBlockedReadMilliseconds = 60000;

// A read on a thread of its own, so that the test's thread can act on the
// source while it waits. Its callback runs on the reading thread before each
// receive of body bytes; once the bytes the server sent before falling
// silent are in the buffer it notes how many receives the seam has counted:
// the next one can only block. The thread is detached and shares only this
// state, which holds the seam's watch too, so a read that is never woken
// fails the test at a deadline instead of hanging it in a join.
struct CrossThreadRead {
  CallWatch watch;
  std::mutex mutex;
  std::condition_variable changed;
  std::string buffer;
  std::string sent;         // what the server sends before its silence, as it lands at the buffer's start
  int receivesBefore = -1;  // the receives made before the one that blocks, once known
  bool done = false;
  std::int32_t result = 0;
  std::uint32_t count = 0;
  std::int32_t code = 0;  // the source's last error just after the read
};

std::atomic<CrossThreadRead*> crossThreadRead{nullptr};

std::int32_t QL_CALL NoteReceivesOnceTheSentBytesAreIn() {
  CrossThreadRead* read = crossThreadRead.load();
  if (read != nullptr && read->buffer.compare(0, read->sent.size(), read->sent) == 0) {
    std::lock_guard<std::mutex> guard(read->mutex);
    if (read->receivesBefore < 0) read->receivesBefore = read->watch.Injector().Entered(SystemCall::kRecv);
    read->changed.notify_all();
  }
  return 0;
}

// Reads length bytes on a thread of its own: with QL_ReadURL, or with
// QL_ReadURLEx at position when it is given.
std::shared_ptr<CrossThreadRead> StartCrossThreadRead(QL_HANDLE h, std::uint32_t length, int toEnd, std::string sent,
                                                      std::int64_t position = -1) {
  auto read = std::make_shared<CrossThreadRead>();
  read->sent = std::move(sent);
  read->buffer.assign(length, '\0');
  // Unlike the expected bytes everywhere, so only their arrival matches.
  for (std::size_t i = 0; i < read->sent.size(); ++i) read->buffer[i] = static_cast<char>(~read->sent[i]);
  crossThreadRead = read.get();
  EXPECT_EQ(1, QL_SetCallBack(h, NoteReceivesOnceTheSentBytesAreIn));
  std::thread([h, read, length, toEnd, position] {
    std::uint32_t count = 0;
    std::int32_t result = position < 0 ? QL_ReadURL(h, &read->buffer[0], length, &count, toEnd)
                                       : QL_ReadURLEx(h, position, &read->buffer[0], length, &count, toEnd);
    std::int32_t code = QL_GetLastError(h);
    std::lock_guard<std::mutex> guard(read->mutex);
    read->result = result;
    read->count = count;
    read->code = code;
    read->done = true;
    read->changed.notify_all();
  }).detach();
  return read;
}

bool WaitFor(CrossThreadRead& read, const std::function<bool()>& condition) {
  std::unique_lock<std::mutex> lock(read.mutex);
  return read.changed.wait_for(lock, kDeadline, condition);
}
bool WaitDone(CrossThreadRead& read) {
  return WaitFor(read, [&] { return read.done; });
}
bool Done(CrossThreadRead& read) {
  std::lock_guard<std::mutex> guard(read.mutex);
  return read.done;
}

// True once the read waits in the receive that follows the server's last
// bytes.
bool WaitInsideTheBlockedReceive(CrossThreadRead& read) {
  if (!WaitFor(read, [&] { return read.receivesBefore >= 0; })) {
    ADD_FAILURE() << "the bytes the server sent never reached the reader's buffer";
    return false;
  }
  int before;
  {
    std::lock_guard<std::mutex> guard(read.mutex);
    before = read.receivesBefore;
  }
  if (!read.watch.Injector().WaitEntered(SystemCall::kRecv, before + 1, kDeadline)) {
    ADD_FAILURE() << "the read never went on into its receive; " << (Done(read) ? "it ended" : "still running");
    return false;
  }
  return true;
}

// Ends a read that a close failed to wake by stopping the server; if even
// that does not end it, the still-running thread is left the fixture.
template <typename Fixture>
void EndTheReadAnyway(std::unique_ptr<Fixture>& f, CrossThreadRead& read) {
  f->server.Stop();
  if (!WaitDone(read)) {
    ADD_FAILURE() << "the read stayed blocked after the server closed its end too";
    f.release();  // the blocked thread still uses the handle and the server
  }
}

// A seekable resource of 1000 pattern bytes, opened; the connections of the
// open have ended.
struct Fixture {
  std::shared_ptr<const Resource> resource = std::make_shared<Resource>(Resource::Pattern(1000));
  TestServer server;
  std::unique_ptr<OpenedSource> source;

  Fixture() {
    server.ServeResource(resource, ResourceOptions());
    source = std::make_unique<OpenedSource>(server.Url("/r"));
    EXPECT_TRUE(server.WaitForIdle(kDeadlineMilliseconds)) << "the open's connections never ended";
  }
  QL_HANDLE h() const { return source->get(); }
  std::string Bytes(std::int64_t offset, std::size_t length) const { return resource->Bytes(offset, length); }
};

std::string Read(QL_HANDLE h, std::uint32_t length, int toEnd) {
  std::string buffer(length, '\0');
  std::uint32_t count = 0;
  std::int32_t r = QL_ReadURL(h, &buffer[0], length, &count, toEnd);
  buffer.resize(count);
  return r == 1 ? buffer : "<failed>";
}

// Closes the socket once the read waits in its receive; true when that ended
// the read in time.
bool CloseSocketUnderTheRead(std::unique_ptr<Fixture>& f, CrossThreadRead& read) {
  if (!WaitInsideTheBlockedReceive(read)) {
    EndTheReadAnyway(f, read);
    return false;
  }
  QL_CloseSocket(f->h());
  bool ended = WaitDone(read);
  EXPECT_TRUE(ended) << "QL_CloseSocket left the read blocked for " << kDeadlineMilliseconds << " ms";
  if (!ended) {
    EndTheReadAnyway(f, read);
    if (!f) return false;
  }
  crossThreadRead = nullptr;
  QL_SetCallBack(f->h(), nullptr);
  return ended;
}

TEST(HttpRead, CloseSocketFromAnotherThreadCutsABlockedReadShort) {
  auto f = std::make_unique<Fixture>();
  f->server.Expect(Script()
                       .WithoutReading()
                       .Send("HTTP/1.0 206 Partial\r\nContent-Length: 1000\r\n\r\n" + f->Bytes(0, 10))
                       .Silent());
  ASSERT_EQ(1, QL_SetTimeout(f->h(), 60000));
  auto read = StartCrossThreadRead(f->h(), 100, 0, f->Bytes(0, 10));
  ASSERT_TRUE(CloseSocketUnderTheRead(f, *read));
  EXPECT_EQ(0, read->result);
  EXPECT_NE(0, f->source->LastError());
  EXPECT_EQ(-1, f->source->Position());
  ASSERT_EQ(1, QL_SetPosition(f->h(), 0)) << "the handle stays usable";
  EXPECT_EQ(f->Bytes(0, 100), Read(f->h(), 100, 0));
}

TEST(HttpRead, CloseSocketDuringAStreamingReadGetsTheBlockOnANewConnection) {
  auto f = std::make_unique<Fixture>();
  f->server.Expect(
      Script().WithoutReading().Send("HTTP/1.0 200 OK\r\nContent-Length: 1000\r\n\r\n" + f->Bytes(0, 110)).Silent());
  ASSERT_EQ(1, QL_SetTimeout(f->h(), 60000));
  EXPECT_EQ(f->Bytes(0, 100), Read(f->h(), 100, 1));
  auto read = StartCrossThreadRead(f->h(), 100, 1, f->Bytes(100, 10));
  ASSERT_TRUE(CloseSocketUnderTheRead(f, *read));
  EXPECT_EQ(1, read->result);
  EXPECT_EQ(f->Bytes(100, 100), read->buffer.substr(0, read->count));
}

// A server for the pattern resource and the URL it serves, opened with the
// classic function; the connections of the open have ended.
struct Served {
  std::shared_ptr<const Resource> resource = std::make_shared<const Resource>(Resource::Pattern(65536));
  TestServer server;
  QL_HANDLE h = nullptr;

  Served() {
    server.ServeResource(resource);
    QL_OpenParams params = Params();
    h = QL_Open(Wide(server.Url("/shared")).data(), &params);
    EXPECT_TRUE(server.WaitForIdle(kDeadlineMilliseconds)) << "the open's connections never ended";
  }
};

struct Waiter {
  const char* name;
  std::function<std::int32_t(QL_HANDLE)> call;
};

// A read stays blocked on a server that went silent mid-body. The getters,
// the timeout and callback setters and the last error answer at once from
// other threads meanwhile, and QL_CloseSocket still reaches the read.
TEST(SharedSource, CallsThatDoNotMoveTheSourceAnswerWhileAnotherThreadsReadIsBlocked) {
  auto served = std::make_unique<Served>();
  QL_HANDLE h = served->h;
  ASSERT_NE(nullptr, h);
  ASSERT_EQ(1, QL_SetTimeout(h, kBlockedReadMilliseconds));
  served->server.Expect(Script()
                            .WithoutReading()
                            .Send("HTTP/1.0 206 Partial\r\nContent-Length: 100\r\n\r\n" + PatternBytes(0, 10))
                            .Silent());
  auto read = StartCrossThreadRead(h, 100, 0, PatternBytes(0, 10), 0);
  if (!WaitInsideTheBlockedReceive(*read)) {
    EndTheReadAnyway(served, *read);
    return;
  }

  const Waiter waiters[] = {
      {"GetCurrentPosition",
       [](QL_HANDLE s) {
         std::int64_t v = 0;
         return QL_GetCurrentPosition(s, &v);
       }},
      {"GetContentLength",
       [](QL_HANDLE s) {
         std::int64_t v = 0;
         return QL_GetContentLength(s, &v);
       }},
      {"GetCapability",
       [](QL_HANDLE s) {
         std::int32_t v = 0;
         return QL_GetCapability(s, &v);
       }},
      {"GetTimeout",
       [](QL_HANDLE s) {
         std::int32_t v = 0;
         return QL_GetTimeout(s, &v);
       }},
      {"GetLastError", [](QL_HANDLE s) { return QL_GetLastError(s) == 0 ? 1 : 0; }},
      {"SetTimeout", [](QL_HANDLE s) { return QL_SetTimeout(s, kBlockedReadMilliseconds); }},
      {"SetCallBack", [](QL_HANDLE s) { return QL_SetCallBack(s, nullptr); }},
  };
  // Each call is made on this thread and judged by its order with the read,
  // not by a clock: a call that waited for the read would return only after
  // the read's own timeout had ended it. Under wine, on loaded cores, a thread
  // started or a timed wait begun while the receive is blocked was seen to be
  // held back until that receive's timeout, so no other thread is started here.
  for (const Waiter& w : waiters) {
    SCOPED_TRACE(w.name);
    const std::int32_t result = w.call(h);
    EXPECT_FALSE(Done(*read)) << "waited for the blocked read";
    EXPECT_EQ(1, result);
  }

  // Made on this thread too. A QL_CloseSocket that waited for the read, or
  // did not wake it, would let it run into its own 60 s timeout: the read
  // must end long before.
  QL_CloseSocket(h);
  if (!WaitDone(*read)) {
    ADD_FAILURE() << "QL_CloseSocket did not end the blocked read";
    EndTheReadAnyway(served, *read);
    return;
  }
  EXPECT_EQ(0, read->result) << "the read was not cut short";
  EXPECT_EQ(10004, read->code);
  crossThreadRead = nullptr;
  QL_Close(h);
}

// A callback installed from another thread while a read runs is the one
// polled next: the setter does not wait for the read to finish, and the read
// stops with -5 long before the slowly sent block would have ended.
std::int32_t QL_CALL StopNow() { return 1; }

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
bool Within(const std::shared_future<Result>& done, std::chrono::steady_clock::duration limit) {
  return done.wait_for(limit) == std::future_status::ready;
}

TEST(SharedSource, ACallbackSetFromAnotherThreadStopsTheRunningRead) {
  auto served = std::make_shared<Served>();
  QL_HANDLE h = served->h;
  ASSERT_NE(nullptr, h);
  served->server.Expect(Script()
                            .WithoutReading()
                            .Send("HTTP/1.0 206 Partial\r\nContent-Length: 400\r\n\r\n")
                            .SendSlowly(PatternBytes(0, 400), 50));
  CallWatch watch;
  auto reader = Detached<std::int32_t>([h] {
    std::string buffer(400, '\0');
    std::uint32_t count = 0;
    return QL_ReadURLEx(h, 0, &buffer[0], 400, &count, 0);
  });
  // The read has sent its request and waits for the answer: it runs.
  ASSERT_TRUE(watch.Injector().WaitEntered(SystemCall::kRecv, 1, kDeadline)) << "the read never received";
  auto set = Detached<std::int32_t>([h] { return QL_SetCallBack(h, StopNow); });
  ASSERT_TRUE(Within(set, kPrompt)) << "QL_SetCallBack waited for the running read";
  EXPECT_EQ(1, set.get());
  // 400 bytes at 50 ms each would take 20 s; the next poll comes within one byte.
  ASSERT_TRUE(Within(reader, std::chrono::seconds(5))) << "the read went on without polling the new callback";
  EXPECT_EQ(0, reader.get());
  EXPECT_EQ(QL_ERR_CANCELLED, QL_GetLastError(h));
  QL_Close(h);
}

std::int32_t QL_CALL StopAlways() { return 1; }

std::string Partial(const std::string& range, const std::string& body) {
  return "HTTP/1.0 206 Partial Content\r\nContent-Range: " + range +
         "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// The handle functions of the fourteen reach an extended source as any:
// the options' receive timeout, the callback, and an abort of a read
// blocked on a silent server.
TEST(OpenEx, TheClassicHandleFunctionsWorkOnAnExtendedSource) {
  TestServer server;
  server.Expect(Script().Send(Partial("bytes 0-0/100000", "a")).Close());
  server.Expect(Script().WithoutReading().Silent());
  QL_OpenOptions options = Options(QL_OPEN_NO_READ_AHEAD);
  options.receiveTimeout = 20000;
  OpenedExSource source(server.Url("/w"), &options);
  ASSERT_TRUE(source);
  std::int32_t timeout = 0;
  ASSERT_EQ(1, QL_GetTimeout(source.get(), &timeout));
  EXPECT_EQ(20000, timeout);
  ASSERT_TRUE(server.WaitForIdle(kDeadlineMilliseconds)) << "the open's connection never ended";

  CallWatch watch;
  char block[10];
  auto reading = std::async(std::launch::async, [&] {
    std::uint32_t got = 0;
    return QL_ReadURLEx(source.get(), 5000, block, sizeof block, &got, 0);
  });
  // The server never answers, so the read's first receive is the one that
  // blocks.
  ASSERT_TRUE(watch.Injector().WaitEntered(SystemCall::kRecv, 1, kDeadline)) << "the read never received";
  QL_CloseSocket(source.get());
  ASSERT_EQ(std::future_status::ready, reading.wait_for(std::chrono::seconds(10))) << "the abort did not reach it";
  EXPECT_EQ(0, reading.get());
  EXPECT_EQ(10004, source.LastError());

  std::uint32_t count = 0;
  ASSERT_EQ(1, QL_SetCallBack(source.get(), StopAlways));
  EXPECT_EQ(0, QL_ReadURLEx(source.get(), 7000, block, sizeof block, &count, 0));
  EXPECT_EQ(QL_ERR_CANCELLED, source.LastError());
}

}  // namespace
}  // namespace ql::test
