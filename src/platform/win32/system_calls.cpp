/*
 * Defines the real call table and the pointer Sys() loads.
 */
#include "platform/win32/system_calls.h"

namespace ql::platform::win32 {

// Initialised by position, so the order must match SystemCalls' fields.
const SystemCalls kRealSystemCalls = {
    ::recv, ::send, ::connect, ::shutdown, ::closesocket, ::select, ::WSAWaitForMultipleEvents};
std::atomic<const SystemCalls*> activeSystemCalls{&kRealSystemCalls};

}  // namespace ql::platform::win32
