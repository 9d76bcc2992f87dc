// A POSIX process may end while its threads start.
#include "platform/thread_start_watch.h"

namespace ql::platform {

bool WaitUntilNoThreadIsStarting(std::uint32_t) { return true; }

}  // namespace ql::platform
