/*
 * Fills the table with the real calls and makes it active from the start.
 */
#include "platform/posix/system_calls.h"

#include <unistd.h>

namespace ql::platform::posix {

const SystemCalls kRealSystemCalls = {::recv, ::send, ::connect, ::shutdown, ::close, ::poll};
std::atomic<const SystemCalls*> activeSystemCalls{&kRealSystemCalls};

}  // namespace ql::platform::posix
