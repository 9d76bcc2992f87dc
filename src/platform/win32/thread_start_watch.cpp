// A thread has finished starting once the loader calls the program's TLS
// callbacks for it: that happens after it has registered with the system and
// before its start routine. Threads are counted as they pass that point and as
// they end; while the system lists more threads than that count (plus the
// main thread, which is never announced), one of them is still starting.
#include "platform/thread_start_watch.h"

#include <windows.h>
#include <tlhelp32.h>

namespace ql::platform {

namespace {

volatile LONG startedThreads = 0;

void NTAPI CountThread(PVOID, DWORD reason, PVOID) {
  if (reason == DLL_THREAD_ATTACH) InterlockedIncrement(&startedThreads);
  if (reason == DLL_THREAD_DETACH) InterlockedDecrement(&startedThreads);
}

// -1 when the system cannot list them.
LONG ThreadsOfThisProcess() {
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return -1;
  const DWORD self = GetCurrentProcessId();
  LONG count = 0;
  THREADENTRY32 entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry)) {
    if (entry.th32OwnerProcessID == self) ++count;
    entry.dwSize = sizeof entry;
  }
  CloseHandle(snapshot);
  return count;
}

}  // namespace

bool WaitUntilNoThreadIsStarting(std::uint32_t milliseconds) {
  const DWORD begin = GetTickCount();
  for (;;) {
    const LONG listed = ThreadsOfThisProcess();
    if (listed < 0 || listed <= startedThreads + 1) return true;
    if (GetTickCount() - begin >= milliseconds) return false;
    Sleep(1);
  }
}

}  // namespace ql::platform

// The loader calls every callback between the CRT's .CRT$XLA and .CRT$XLZ
// markers; "used" keeps this one although nothing names it.
extern "C" __attribute__((section(".CRT$XLY"), used)) const PIMAGE_TLS_CALLBACK quillonCountThread =
    ql::platform::CountThread;
