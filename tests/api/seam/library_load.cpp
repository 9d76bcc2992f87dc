// This program holds the library's exported functions itself, so that the
// test seams reach the code the host calls; what the library's load and
// unload hooks do is done here, before the tests and after them.
#include "platform/platform.h"

namespace {

struct LibraryLoad {
  LibraryLoad() { ql::platform::StartNetworking(); }
  ~LibraryLoad() {
    ql::platform::RunUnloadHook();
    ql::platform::StopNetworking();
  }
} load;

}  // namespace
