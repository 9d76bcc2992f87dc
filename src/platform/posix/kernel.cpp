// The kernel32 services the library leans on, over pthreads and the C library.
#include <pthread.h>
#include <time.h>

#include <cstdlib>
#include <cstring>
#include <atomic>
#include <new>

#include "platform/platform.h"
#include "platform/seams.h"

namespace ql::platform {
namespace {

// Kept per thread, so a failure on one thread cannot overwrite the code another is about to read.
thread_local int threadError = 0;

// A memory handle points to this record, not to the bytes, so reallocation can move the data while
// the handle stays valid.
struct Block {
  void* data;
  std::size_t size;
};

}  // namespace

bool StartNetworking() { return true; }
void StopNetworking() {}

int GetThreadError() { return threadError; }
void SetThreadError(int code) { threadError = code; }

static_assert(sizeof(pthread_mutex_t) <= 64, "critical section storage");

CriticalSection::CriticalSection() {
  pthread_mutexattr_t attributes;
  pthread_mutexattr_init(&attributes);
  // Recursive, so the owning thread may enter again without deadlock; the mutex is released once
  // each Enter has had its Leave.
  pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE);
  pthread_mutex_init(reinterpret_cast<pthread_mutex_t*>(storage_), &attributes);
  pthread_mutexattr_destroy(&attributes);
}
CriticalSection::~CriticalSection() { pthread_mutex_destroy(reinterpret_cast<pthread_mutex_t*>(storage_)); }
void CriticalSection::Enter() { pthread_mutex_lock(reinterpret_cast<pthread_mutex_t*>(storage_)); }
bool CriticalSection::TryEnter() { return pthread_mutex_trylock(reinterpret_cast<pthread_mutex_t*>(storage_)) == 0; }
void CriticalSection::Leave() { pthread_mutex_unlock(reinterpret_cast<pthread_mutex_t*>(storage_)); }

MemoryBlock MemoryAlloc(std::size_t size) {
  Block* block = new (std::nothrow) Block{nullptr, size};
  if (block == nullptr) return nullptr;
  // calloc hands out zeroed bytes. Size 0 leaves data null but still yields a non-null handle, so
  // a null result means failure only.
  if (size > 0 && (block->data = std::calloc(1, size)) == nullptr) {
    delete block;
    return nullptr;
  }
  return block;
}

MemoryBlock MemoryReAlloc(MemoryBlock handle, std::size_t size) {
  Block* block = static_cast<Block*>(handle);
  if (block == nullptr) return nullptr;
  // Asking for 1 byte instead of 0 keeps a null result meaning failure, in which case the block
  // keeps its old data and size. A block made with size 0 has null data, which realloc treats as a
  // fresh allocation.
  void* data = std::realloc(block->data, size == 0 ? 1 : size);
  if (data == nullptr) return nullptr;
  // realloc leaves added bytes undefined: growing from 10 to 16 clears bytes 10 to 15.
  if (size > block->size) std::memset(static_cast<char*>(data) + block->size, 0, size - block->size);
  block->data = data;
  block->size = size;
  return block;
}

void* MemoryLock(MemoryBlock handle) {
  Block* block = static_cast<Block*>(handle);
  return block != nullptr && block->size > 0 ? block->data : nullptr;
}

void MemoryUnlock(MemoryBlock) {}

void MemoryFree(MemoryBlock handle) {
  Block* block = static_cast<Block*>(handle);
  if (block == nullptr) return;
  std::free(block->data);
  delete block;
}

std::size_t MemorySize(MemoryBlock handle) {
  Block* block = static_cast<Block*>(handle);
  return block != nullptr ? block->size : 0;
}

namespace {

std::uint32_t MonotonicMilliseconds() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  // The cast keeps the low 32 bits, so the count wraps to 0 after about 49.7 days; unsigned 32-bit
  // differences stay right across one wrap.
  return static_cast<std::uint32_t>(static_cast<unsigned long long>(now.tv_sec) * 1000u + now.tv_nsec / 1000000);
}

void Nap(std::uint32_t milliseconds) {
  timespec delay{static_cast<time_t>(milliseconds / 1000), static_cast<long>(milliseconds % 1000) * 1000000};
  // A signal cuts nanosleep short and leaves the unslept time in delay, so the loop sleeps only
  // the rest. 1500 ms starts as 1 s and 500000000 ns.
  while (nanosleep(&delay, &delay) != 0) {
  }
}

}  // namespace

// Through the clock seam: a test clock replaces both.
const seam::ClockCalls seam::kRealClock = {MonotonicMilliseconds, Nap};
std::atomic<const seam::ClockCalls*> seam::activeClock{&seam::kRealClock};

std::uint32_t TickCount() { return seam::Clock().tickCount(); }

namespace {
struct ThreadStart {
  unsigned (*entry)(void*);
  void* argument;
};
void* RunThread(void* raw) {
  ThreadStart start = *static_cast<ThreadStart*>(raw);
  // Freed before entry runs, so the record does not leak if entry ends the thread without
  // returning.
  delete static_cast<ThreadStart*>(raw);
  start.entry(start.argument);
  return nullptr;
}
}  // namespace

bool StartThread(unsigned (*entry)(void*), void* argument) {
  ThreadStart* start = new (std::nothrow) ThreadStart{entry, argument};
  if (start == nullptr) return false;
  pthread_t thread;
  if (pthread_create(&thread, nullptr, RunThread, start) != 0) {
    // No thread took ownership of the record, so it is freed here; after a successful create
    // RunThread frees it.
    delete start;
    return false;
  }
  pthread_detach(thread);
  return true;
}

}  // namespace ql::platform
