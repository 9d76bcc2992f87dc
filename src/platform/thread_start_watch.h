// Lets a test program end only once no thread of it is still starting up.
// Wine ends a process with SIGSEGV when it is told to end while one of its
// threads is still registering with the wine server, and GoogleTest starts
// such a thread (the watcher of the main thread's thread-local values) during
// the first test: a test that takes a millisecond on a loaded machine ends
// the process before that thread has started.
#pragma once

#include <cstdint>

namespace ql::platform {

// Waits until every thread of the process has begun running its own code, or
// for milliseconds at most; false when a thread was still starting at the end.
// Returns true at once where starting threads are safe to end.
bool WaitUntilNoThreadIsStarting(std::uint32_t milliseconds);

}  // namespace ql::platform
