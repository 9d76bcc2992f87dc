// The POSIX names of the shared fault injector (platform/fault_injection.h).
#pragma once

#include "platform/fault_injection.h"

namespace ql::platform::posix {

using platform::FaultInjector;
using platform::SystemCall;

}  // namespace ql::platform::posix
