// The parts of the kernel boundary that are the same on every system: the
// sleep measured on the library's clock (the system's, or a test's), and the
// hook the library runs as it unloads.
#include <atomic>

#include "platform/platform.h"
#include "platform/seams.h"

namespace ql::platform {

void SleepMilliseconds(std::uint32_t milliseconds) { seam::Clock().sleep(milliseconds); }

namespace {
std::atomic<void (*)()> unloadHook{nullptr};
}  // namespace

void SetUnloadHook(void (*hook)()) { unloadHook = hook; }

void RunUnloadHook() {
  void (*hook)() = unloadHook.load();
  if (hook != nullptr) hook();
}

}  // namespace ql::platform
