#include "platform/system_proxy.h"

namespace ql::platform {

// POSIX systems keep proxies in the environment alone.
bool ReadSystemProxySettings(SystemProxySettings& out) {
  out = SystemProxySettings();
  return false;
}

}  // namespace ql::platform
