// The user's own proxy settings, where the system keeps them (Windows:
// what WinHTTP reads of the Internet settings). Automatic configuration
// (a script URL, detection) is reported but never evaluated.
#pragma once

#include <string>

namespace ql::platform {

struct SystemProxySettings {
  // A static proxy is set: "host:port" or "http=h:p;https=h:p".
  std::string proxy;
  // Its bypass list, ";"-separated, "<local>" for names without a dot.
  std::string bypass;
  bool autoDetect = false;
  std::string autoConfigUrl;
};

// False where the system keeps no such settings (every POSIX system) or
// they cannot be read; the settings are then empty.
bool ReadSystemProxySettings(SystemProxySettings& out);

}  // namespace ql::platform
