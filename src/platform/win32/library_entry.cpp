// The DLL's entry point: Winsock 2.0 starts on process attach (or the DLL
// does not load) and stops on detach; the threads' texts go with their
// threads and with the DLL.
#include <windows.h>

#include "platform/platform.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
  switch (reason) {
    case DLL_PROCESS_ATTACH: return ql::platform::StartNetworking() ? TRUE : FALSE;
    case DLL_THREAD_DETACH: ql::platform::ReleaseThisThreadText(); return TRUE;
    case DLL_PROCESS_DETACH:
      // Kept connections close while Winsock still runs.
      ql::platform::RunUnloadHook();
      ql::platform::ReleaseThreadTexts();
      ql::platform::StopNetworking();
      return TRUE;
    default: return TRUE;
  }
}
