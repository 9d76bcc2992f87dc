// kernel32, one call each.
#include <windows.h>

#include <atomic>
#include <new>

#include "platform/platform.h"
#include "platform/seams.h"
#include "platform/win32/keep_thread_error.h"

namespace ql::platform {

int GetThreadError() { return static_cast<int>(::GetLastError()); }
void SetThreadError(int code) { ::SetLastError(static_cast<DWORD>(code)); }

static_assert(sizeof(CRITICAL_SECTION) <= 64, "critical section storage");

CriticalSection::CriticalSection() { ::InitializeCriticalSection(reinterpret_cast<CRITICAL_SECTION*>(storage_)); }
CriticalSection::~CriticalSection() { ::DeleteCriticalSection(reinterpret_cast<CRITICAL_SECTION*>(storage_)); }
void CriticalSection::Enter() { ::EnterCriticalSection(reinterpret_cast<CRITICAL_SECTION*>(storage_)); }
bool CriticalSection::TryEnter() {
  return ::TryEnterCriticalSection(reinterpret_cast<CRITICAL_SECTION*>(storage_)) != FALSE;
}
void CriticalSection::Leave() { ::LeaveCriticalSection(reinterpret_cast<CRITICAL_SECTION*>(storage_)); }

MemoryBlock MemoryAlloc(std::size_t size) {
  KeepThreadError keep;
  return ::GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, size);
}
MemoryBlock MemoryReAlloc(MemoryBlock block, std::size_t size) {
  KeepThreadError keep;
  return ::GlobalReAlloc(block, size, GMEM_MOVEABLE | GMEM_ZEROINIT);
}
void* MemoryLock(MemoryBlock block) {
  KeepThreadError keep;
  return ::GlobalLock(block);
}
void MemoryUnlock(MemoryBlock block) {
  KeepThreadError keep;
  ::GlobalUnlock(block);
}
void MemoryFree(MemoryBlock block) {
  KeepThreadError keep;
  ::GlobalFree(block);
}
std::size_t MemorySize(MemoryBlock block) {
  KeepThreadError keep;
  return ::GlobalSize(block);
}

int WideToAnsi(const WideChar* text, char* out, int outSize) {
  KeepThreadError keep;
  return ::WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, text, -1, out, outSize, nullptr, nullptr);
}

namespace {
std::uint32_t RealTickCount() { return ::GetTickCount(); }
void RealSleep(std::uint32_t milliseconds) { ::Sleep(milliseconds); }
}  // namespace

// Through the clock seam: a test clock replaces both.
const seam::ClockCalls seam::kRealClock = {RealTickCount, RealSleep};
std::atomic<const seam::ClockCalls*> seam::activeClock{&seam::kRealClock};

std::uint32_t TickCount() { return seam::Clock().tickCount(); }

namespace {
struct ThreadStart {
  unsigned (*entry)(void*);
  void* argument;
  HMODULE library;
};
// The thread holds a reference to the DLL from before it starts until it has
// left the DLL's code: a host that unloads the library while a look-up or
// the event thread still runs frees it only when that thread is done, and
// FreeLibraryAndExitThread never returns into code that may be gone.
DWORD WINAPI RunThread(LPVOID raw) {
  ThreadStart start = *static_cast<ThreadStart*>(raw);
  delete static_cast<ThreadStart*>(raw);
  const DWORD result = start.entry(start.argument);
  if (start.library != nullptr) ::FreeLibraryAndExitThread(start.library, result);
  return result;
}
}  // namespace

bool StartThread(unsigned (*entry)(void*), void* argument) {
  KeepThreadError keep;
  ThreadStart* start = new (std::nothrow) ThreadStart{entry, argument, nullptr};
  if (start == nullptr) return false;
  if (!::GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, reinterpret_cast<LPCWSTR>(&RunThread),
                            &start->library))
    start->library = nullptr;
  HANDLE thread = ::CreateThread(nullptr, 0, RunThread, start, 0, nullptr);
  if (thread == nullptr) {
    if (start->library != nullptr) ::FreeLibrary(start->library);
    delete start;
    return false;
  }
  ::CloseHandle(thread);
  return true;
}

}  // namespace ql::platform
