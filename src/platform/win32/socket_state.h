// What the Win32 backend remembers about a socket beyond Winsock's own
// state: whether it has been interrupted, and whether an event selection has
// made it non-blocking. Handles with neither are not recorded. In sockets.cpp.
#pragma once

#include "platform/platform.h"

namespace ql::platform::win32 {

void MarkSelected(SocketHandle s);
bool IsSelected(SocketHandle s);
bool IsInterrupted(SocketHandle s);

}  // namespace ql::platform::win32
