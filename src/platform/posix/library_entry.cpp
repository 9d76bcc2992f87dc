// The shared library's load and unload hooks, the counterpart of DllMain.
#include "platform/platform.h"

namespace {

__attribute__((constructor)) void OnLoad() { ql::platform::StartNetworking(); }
__attribute__((destructor)) void OnUnload() {
  ql::platform::RunUnloadHook();
  ql::platform::StopNetworking();
}

}  // namespace
