// A POSIX process may end while its threads start.
#include "platform/thread_start_watch.h"

namespace ql::platform {

void WaitUntilNoThreadIsStarting(std::uint32_t) {}

}  // namespace ql::platform
