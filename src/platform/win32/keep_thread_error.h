// Calls that the library does not expect to touch the thread's last-error
// value may still do so on Windows (GlobalUnlock, WideCharToMultiByte and
// inet_addr set it to 0 when they succeed); the library's codes live there,
// so these calls run inside a KeepThreadError.
#pragma once

#include <windows.h>

namespace ql::platform {

class KeepThreadError {
 public:
  KeepThreadError() : saved_(::GetLastError()) {}
  ~KeepThreadError() { ::SetLastError(saved_); }
  KeepThreadError(const KeepThreadError&) = delete;
  KeepThreadError& operator=(const KeepThreadError&) = delete;

 private:
  DWORD saved_;
};

}  // namespace ql::platform
