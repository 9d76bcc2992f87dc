// A hardware fault already ends a POSIX process by a signal its parent sees.
#include "platform/fault_report.h"

namespace ql::platform {

void EndProcessOnHardwareFault() {}

}  // namespace ql::platform
