// A vectored handler runs before every frame-based one, including the
// loader's guard around DLL unload hooks, so a fault cannot be swallowed.
// It may run on a nearly exhausted stack or with the heap corrupted, so it
// formats into a fixed buffer and calls nothing that allocates.
#include "platform/fault_report.h"

#include <windows.h>

namespace ql::platform {

namespace {

bool IsHardwareFault(DWORD code) {
  switch (code) {
    case EXCEPTION_ACCESS_VIOLATION:
    case EXCEPTION_IN_PAGE_ERROR:
    case EXCEPTION_ILLEGAL_INSTRUCTION:
    case EXCEPTION_PRIV_INSTRUCTION:
    case EXCEPTION_INT_DIVIDE_BY_ZERO:
    case EXCEPTION_INT_OVERFLOW:
    case EXCEPTION_STACK_OVERFLOW:
    case 0xC0000374:  // STATUS_HEAP_CORRUPTION
      return true;
    default: return false;
  }
}

char* AppendText(char* out, const char* text) {
  while (*text != '\0') *out++ = *text++;
  return out;
}

char* AppendHex(char* out, unsigned long long value, int digits) {
  static const char kDigits[] = "0123456789abcdef";
  for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) *out++ = kDigits[(value >> shift) & 0xf];
  return out;
}

LONG CALLBACK EndOnHardwareFault(EXCEPTION_POINTERS* info) {
  const EXCEPTION_RECORD* record = info->ExceptionRecord;
  if (!IsHardwareFault(record->ExceptionCode)) return EXCEPTION_CONTINUE_SEARCH;
  char line[128];
  char* end = AppendText(line, "hardware fault 0x");
  end = AppendHex(end, record->ExceptionCode, 8);
  end = AppendText(end, " at 0x");
  end = AppendHex(end, reinterpret_cast<ULONG_PTR>(record->ExceptionAddress), sizeof(void*) * 2);
  end = AppendText(end, " in thread ");
  end = AppendHex(end, GetCurrentThreadId(), 8);
  end = AppendText(end, "; ending the process\n");
  DWORD written = 0;
  WriteFile(GetStdHandle(STD_ERROR_HANDLE), line, static_cast<DWORD>(end - line), &written, nullptr);
  TerminateProcess(GetCurrentProcess(), kHardwareFaultExitCode);
  return EXCEPTION_CONTINUE_SEARCH;
}

}  // namespace

void EndProcessOnHardwareFault() { AddVectoredExceptionHandler(1, EndOnHardwareFault); }

}  // namespace ql::platform
