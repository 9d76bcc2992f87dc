// Test programs link the static core, which has no load hook of its own:
// start the socket library here as the shared library's entry point does.
// The fault guard comes first, so a fault anywhere, even while the program
// unloads its DLLs after the tests passed, fails the program. No proxy
// variable of the shell reaches the tests. The program
// ends only once no thread is still starting, since ending then can crash.
#include <gtest/gtest.h>

#include "platform/fault_report.h"
#include "platform/platform.h"
#include "platform/thread_start_watch.h"
#include "support/environment.h"

namespace {
// Longer than any thread takes to start on a loaded machine; a thread that
// never starts (one created suspended) must not hold the program for long.
constexpr std::uint32_t kThreadStartWaitMilliseconds = 5000;
}  // namespace

int main(int argc, char** argv) {
  ql::platform::EndProcessOnHardwareFault();
  testing::InitGoogleTest(&argc, argv);
  // The tests' servers are on loopback: a proxy from the developer's shell
  // would stand between them and every extended source.
  ql::test::ClearProxyVariables();
  if (!ql::platform::StartNetworking()) return 2;
  int result = RUN_ALL_TESTS();
  ql::platform::StopNetworking();
  ql::platform::WaitUntilNoThreadIsStarting(kThreadStartWaitMilliseconds);
  return result;
}
