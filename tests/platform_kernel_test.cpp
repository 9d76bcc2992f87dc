// Thread error, locks, memory blocks, text conversion and files, as the
// registry, the source and the download rely on them on both backends.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "platform/platform.h"

namespace ql::platform {
namespace {

TEST(PlatformKernel, ThreadErrorBelongsToEachThread) {
  std::atomic<int> go{0};
  std::atomic<int> other{0};
  std::thread thread([&] {
    while (go == 0) {
    }
    SetThreadError(77);
    other = GetThreadError();
  });
  // Spin rather than wait: starting or joining a thread is a system call
  // that may reset the value.
  SetThreadError(-4);
  go = 1;
  while (other == 0) {
  }
  EXPECT_EQ(-4, GetThreadError());
  EXPECT_EQ(77, other);
  thread.join();
}

TEST(PlatformKernel, CriticalSectionIsReentrant) {
  CriticalSection section;
  section.Enter();
  section.Enter();
  section.Leave();
  section.Leave();
  CriticalSectionGuard guard(section);
  SUCCEED();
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
  // The terminator must fit too, or nothing is converted.
  EXPECT_EQ("<fail>", Ansi(plain, 4));
  EXPECT_EQ("http", Ansi(plain, 5));
}

TEST(PlatformKernel, FilesAreOpenedAndDeletedByWideName) {
  const WideChar name[] = {'q', 'l', '-', 0xE9, '-', 't', 'e', 's', 't', '.', 'b', 'i', 'n', 0};
  std::FILE* file = OpenFileForWrite(name);
  ASSERT_NE(nullptr, file);
  EXPECT_EQ(3u, std::fwrite("abc", 1, 3, file));
  std::fclose(file);
  EXPECT_TRUE(DeleteFileWide(name));
  EXPECT_FALSE(DeleteFileWide(name));
}

TEST(PlatformKernel, StartedThreadRunsWithItsArgument) {
  std::atomic<int> seen{0};
  ASSERT_TRUE(StartThread([](void* p) -> unsigned {
    static_cast<std::atomic<int>*>(p)->store(42);
    return 0;
  }, &seen));
  for (int i = 0; i < 500 && seen == 0; ++i) SleepMilliseconds(10);
  EXPECT_EQ(42, seen);
}

}  // namespace
}  // namespace ql::platform
