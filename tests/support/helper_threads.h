// Threads that run a test's helper calls (the receive to be interrupted, the
// close from elsewhere), started once and reused. A test then never waits on
// a thread being started or ending while the calls it watches are under way:
// both take the process's loader lock on Windows, and under wine on a loaded
// machine a thread started in the middle of a test has not run for over 30 s.
#pragma once

#include <functional>

namespace ql::test {

// Runs job on an idle helper thread, or on a new one when every helper is
// busy (one may be blocked for good by the fault its test guards). The first
// call starts a few helpers and waits until they run.
void RunOnHelperThread(std::function<void()> job);

}  // namespace ql::test
