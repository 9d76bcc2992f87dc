// Thread error, locks, memory blocks, text conversion and files, as the
// registry, the source and the download rely on them on both backends.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include "platform/platform.h"
#include "support/net_sockets.h"

namespace ql::platform {
namespace {

// Spins rather than waits (starting or joining a thread is a system call
// that may reset the value), but never past a deadline.
bool SpinUntil(const std::atomic<int>& flag) {
  auto end = std::chrono::steady_clock::now() + test::kPromptly;
  while (flag == 0) {
    if (std::chrono::steady_clock::now() >= end) return false;
  }
  return true;
}

TEST(PlatformKernel, ThreadErrorBelongsToEachThread) {
  auto go = std::make_shared<std::atomic<int>>(0);
  auto other = std::make_shared<std::atomic<int>>(0);
  std::thread([go, other] {
    if (!SpinUntil(*go)) return;
    SetThreadError(77);
    *other = GetThreadError();
  }).detach();
  SetThreadError(-4);
  *go = 1;
  ASSERT_TRUE(SpinUntil(*other)) << "the other thread never set its value";
  EXPECT_EQ(-4, GetThreadError());
  EXPECT_EQ(77, *other);
}

// The thread that holds the lock enters it again without blocking, and keeps
// it until it has left as often as it entered; meanwhile no other thread may
// enter. Every step is on a detached thread or bounded, so a lock that is not
// re-entrant fails the test instead of hanging it.
TEST(PlatformKernel, CriticalSectionIsReentrantAndExcludesOtherThreads) {
  auto section = std::make_shared<CriticalSection>();
  auto heldOnce = std::make_shared<std::promise<void>>();
  auto leave = std::make_shared<std::promise<void>>();
  std::future<void> held = heldOnce->get_future();
  auto owner = test::RunDetached([section, heldOnce, left = leave->get_future().share()] {
    section->Enter();
    section->Enter();
    CriticalSectionGuard guard(*section);
    section->Leave();
    section->Leave();
    heldOnce->set_value();  // entered three times, left twice
    return left.wait_for(test::kPromptly) == std::future_status::ready;
  });
  ASSERT_EQ(std::future_status::ready, held.wait_for(test::kPromptly)) << "entering again blocked the owner";
  auto tryFromHere = [&] {
    bool entered = section->TryEnter();
    if (entered) section->Leave();
    return entered;
  };
  EXPECT_FALSE(tryFromHere()) << "another thread entered a lock still held once";
  leave->set_value();
  ASSERT_TRUE(test::Ready(owner));
  EXPECT_TRUE(owner.get());
  EXPECT_TRUE(test::WaitUntil(tryFromHere)) << "the lock stayed held after the owner left it";
}

TEST(PlatformKernel, MemoryBlocksAreZeroFilledAndKeepTheThreadError) {
  SetThreadError(-2);
  MemoryBlock block = MemoryAlloc(4);
  ASSERT_NE(nullptr, block);
  auto* bytes = static_cast<unsigned char*>(MemoryLock(block));
  ASSERT_NE(nullptr, bytes);
  EXPECT_EQ(0, bytes[0] | bytes[1] | bytes[2] | bytes[3]);
  bytes[0] = 0xAB;
  MemoryUnlock(block);

  block = MemoryReAlloc(block, 64);
  ASSERT_NE(nullptr, block);
  EXPECT_GE(MemorySize(block), 64u);
  bytes = static_cast<unsigned char*>(MemoryLock(block));
  EXPECT_EQ(0xAB, bytes[0]);
  for (int i = 4; i < 64; ++i) EXPECT_EQ(0, bytes[i]) << i;
  MemoryUnlock(block);
  MemoryFree(block);
  EXPECT_EQ(-2, GetThreadError());
}

std::string Ansi(const WideChar* text, int size = 64) {
  char out[64] = {};
  int written = WideToAnsi(text, out, size);
  return written == 0 ? std::string("<fail>") : std::string(out, written - 1);
}

TEST(PlatformKernel, WideTextBecomesWindows1252) {
  const WideChar plain[] = {'h', 't', 't', 'p', 0};
  const WideChar latin[] = {'c', 0xE9, 0};
  const WideChar euro[] = {0x20AC, 0};
  const WideChar han[] = {'a', 0x4E2D, 'b', 0};
  EXPECT_EQ("http", Ansi(plain));
  EXPECT_EQ("c\xE9", Ansi(latin));
  EXPECT_EQ("\x80", Ansi(euro));
  EXPECT_EQ("a?b", Ansi(han));
  // A look-alike of URL syntax must not become that syntax: fullwidth
  // solidus, colon and full stop, fraction slash, division slash.
  const WideChar lookAlikes[] = {0xFF0F, 0xFF1A, 0xFF0E, 0x2044, 0x2215, 0x0100, 0};
  EXPECT_EQ("??????", Ansi(lookAlikes));
  // The terminator must fit too, or nothing is converted.
  EXPECT_EQ("<fail>", Ansi(plain, 4));
  EXPECT_EQ("http", Ansi(plain, 5));
}

TEST(PlatformKernel, FilesAreOpenedAndDeletedByWideName) {
  const WideChar name[] = {'q', 'l', '-', 0xE9, '-', 't', 'e', 's', 't', '.', 'b', 'i', 'n', 0};
  OutputFile* file = OpenOutputFile(name);
  ASSERT_NE(nullptr, file);
  EXPECT_TRUE(WriteOutputFile(file, "abc", 3));
  EXPECT_TRUE(CloseOutputFile(file, true));
  // The name now leads to that regular file, which a replacement may take
  // the place of; discarded, the file reopened by the same name is gone and
  // the name leads nowhere, which is replaceable too.
  EXPECT_EQ(TargetKind::kReplaceable, CheckTarget(name));
  OutputFile* replacement = OpenReplacementFile(name);
  ASSERT_NE(nullptr, replacement);
  EXPECT_TRUE(WriteOutputFile(replacement, "xy", 2));
  EXPECT_TRUE(CommitReplacementFile(replacement));
  file = OpenOutputFile(name);
  ASSERT_NE(nullptr, file);
  EXPECT_FALSE(CloseOutputFile(file, false)) << "a discarded file is not kept";
  EXPECT_EQ(TargetKind::kReplaceable, CheckTarget(name));
}

TEST(PlatformKernel, StartedThreadRunsWithItsArgument) {
  auto ran = std::make_shared<std::promise<int>>();
  std::future<int> seen = ran->get_future();
  // The thread owns its reference, since it may outlive a failing test.
  auto* argument = new std::shared_ptr<std::promise<int>>(ran);
  ASSERT_TRUE(StartThread(
      [](void* p) -> unsigned {
        std::unique_ptr<std::shared_ptr<std::promise<int>>> mine(static_cast<std::shared_ptr<std::promise<int>>*>(p));
        (*mine)->set_value(42);
        return 0;
      },
      argument));
  ASSERT_EQ(std::future_status::ready, seen.wait_for(test::kPromptly)) << "the thread did not run";
  EXPECT_EQ(42, seen.get());
}

}  // namespace
}  // namespace ql::platform
