// The per-thread text on Windows, in a TLS slot of the library's own. The
// compiler's thread_local would go through emulated TLS, whose slot a DLL
// never gives back: a host that loads and unloads the library a thousand
// times would run out of slots. Here the slot is taken at the first use and
// freed with every text as the library unloads; a thread's text is freed as
// the thread ends.
#include <windows.h>

#include <cstring>

#include "platform/platform.h"
#include "platform/win32/keep_thread_error.h"

namespace ql::platform {
namespace {

// Every text kept, so that the unload frees those of threads still running.
struct Text {
  char bytes[kThreadTextCapacity];
  Text* next;
  Text* previous;
};

LONG slot = static_cast<LONG>(TLS_OUT_OF_INDEXES);
SRWLOCK listLock = SRWLOCK_INIT;
Text* texts = nullptr;

DWORD Slot() {
  LONG current = ::InterlockedCompareExchange(&slot, 0, 0);
  if (current != static_cast<LONG>(TLS_OUT_OF_INDEXES)) return static_cast<DWORD>(current);
  DWORD made = ::TlsAlloc();
  if (made == TLS_OUT_OF_INDEXES) return TLS_OUT_OF_INDEXES;
  LONG before = ::InterlockedCompareExchange(&slot, static_cast<LONG>(made), static_cast<LONG>(TLS_OUT_OF_INDEXES));
  if (before == static_cast<LONG>(TLS_OUT_OF_INDEXES)) return made;
  ::TlsFree(made);
  return static_cast<DWORD>(before);
}

Text* ThisThreadText(bool make) {
  const DWORD index = Slot();
  if (index == TLS_OUT_OF_INDEXES) return nullptr;
  Text* text = static_cast<Text*>(::TlsGetValue(index));
  if (text != nullptr || !make) return text;
  text = static_cast<Text*>(::HeapAlloc(::GetProcessHeap(), HEAP_ZERO_MEMORY, sizeof(Text)));
  if (text == nullptr) return nullptr;
  ::AcquireSRWLockExclusive(&listLock);
  text->next = texts;
  if (texts != nullptr) texts->previous = text;
  texts = text;
  ::ReleaseSRWLockExclusive(&listLock);
  ::TlsSetValue(index, text);
  return text;
}

void Unlink(Text* text) {
  if (text->previous != nullptr) text->previous->next = text->next;
  if (text->next != nullptr) text->next->previous = text->previous;
  if (texts == text) texts = text->next;
}

}  // namespace

void SetThreadText(const char* value, std::size_t length) {
  KeepThreadError keep;
  // Clearing a text that was never set needs no memory.
  Text* text = ThisThreadText(length > 0);
  if (text == nullptr) return;
  if (length >= kThreadTextCapacity) length = kThreadTextCapacity - 1;
  std::memcpy(text->bytes, value, length);
  text->bytes[length] = 0;
}

void GetThreadText(char* out) {
  KeepThreadError keep;
  Text* text = ThisThreadText(false);
  if (text == nullptr) {
    out[0] = 0;
    return;
  }
  std::memcpy(out, text->bytes, kThreadTextCapacity);
}

void ReleaseThisThreadText() {
  KeepThreadError keep;
  Text* text = ThisThreadText(false);
  if (text == nullptr) return;
  ::TlsSetValue(static_cast<DWORD>(slot), nullptr);
  ::AcquireSRWLockExclusive(&listLock);
  Unlink(text);
  ::ReleaseSRWLockExclusive(&listLock);
  ::HeapFree(::GetProcessHeap(), 0, text);
}

void ReleaseThreadTexts() {
  KeepThreadError keep;
  ::AcquireSRWLockExclusive(&listLock);
  while (texts != nullptr) {
    Text* text = texts;
    texts = text->next;
    ::HeapFree(::GetProcessHeap(), 0, text);
  }
  ::ReleaseSRWLockExclusive(&listLock);
  LONG index = ::InterlockedExchange(&slot, static_cast<LONG>(TLS_OUT_OF_INDEXES));
  if (index != static_cast<LONG>(TLS_OUT_OF_INDEXES)) ::TlsFree(static_cast<DWORD>(index));
}

}  // namespace ql::platform
