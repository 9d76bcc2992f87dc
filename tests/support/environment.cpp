#include "support/environment.h"

#include <cstdint>
#include <cstdlib>

#if defined(_WIN32)
#include <windows.h>
#endif

namespace ql::test {
namespace {

bool Get(const char* name, std::string& value) {
#if defined(_WIN32)
  char buffer[32768];
  DWORD length = ::GetEnvironmentVariableA(name, buffer, sizeof buffer);
  if (length == 0 && ::GetLastError() == ERROR_ENVVAR_NOT_FOUND) return false;
  value.assign(buffer, length < sizeof buffer ? length : 0);
  return true;
#else
  const char* found = std::getenv(name);
  if (found == nullptr) return false;
  value = found;
  return true;
#endif
}

// The library reads the Windows environment block, the tests' helpers the
// C runtime's copy: both change.
void Set(const char* name, const std::string* value) {
#if defined(_WIN32)
  ::SetEnvironmentVariableA(name, value != nullptr ? value->c_str() : nullptr);
  _putenv_s(name, value != nullptr ? value->c_str() : "");
#else
  if (value != nullptr) {
    ::setenv(name, value->c_str(), 1);
  } else {
    ::unsetenv(name);
  }
#endif
}

#if defined(_WIN32)
const char kInternetSettings[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";
const char kConnections[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings\\Connections";
#endif

}  // namespace

ScopedVariable::ScopedVariable(const char* name, const std::string& value) : name_(name) {
  had_ = Get(name, old_);
  Set(name, &value);
}

ScopedVariable::ScopedVariable(const char* name) : name_(name) {
  had_ = Get(name, old_);
  Set(name, nullptr);
}

ScopedVariable::~ScopedVariable() { Set(name_.c_str(), had_ ? &old_ : nullptr); }

void ClearProxyVariables() {
  for (const char* name :
       {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY", "no_proxy", "NO_PROXY"})
    Set(name, nullptr);
}

bool WriteSystemProxy(const std::string& server, const std::string& bypass) {
#if defined(_WIN32)
  HKEY key = nullptr;
  if (::RegCreateKeyExA(HKEY_CURRENT_USER, kInternetSettings, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr) !=
      ERROR_SUCCESS)
    return false;
  const DWORD enable = 1;
  bool written = ::RegSetValueExA(key, "ProxyEnable", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&enable),
                                  sizeof enable) == ERROR_SUCCESS &&
                 ::RegSetValueExA(key, "ProxyServer", 0, REG_SZ, reinterpret_cast<const BYTE*>(server.c_str()),
                                  static_cast<DWORD>(server.size() + 1)) == ERROR_SUCCESS &&
                 ::RegSetValueExA(key, "ProxyOverride", 0, REG_SZ, reinterpret_cast<const BYTE*>(bypass.c_str()),
                                  static_cast<DWORD>(bypass.size() + 1)) == ERROR_SUCCESS;
  ::RegCloseKey(key);
  // WinHTTP reads the settings from the binary form beside them (wine's
  // reads nothing else): a header (its form's number 0x46, a counter, the
  // flags: 2 a static proxy), then the proxy server and the bypass list,
  // each as a length and its bytes, then an empty configuration script.
  std::string blob;
  auto add32 = [&blob](std::uint32_t value) {
    for (int i = 0; i < 4; ++i) blob += static_cast<char>((value >> (8 * i)) & 0xff);
  };
  add32(0x46);
  add32(1);
  add32(2);
  add32(static_cast<std::uint32_t>(server.size()));
  blob += server;
  add32(static_cast<std::uint32_t>(bypass.size()));
  blob += bypass;
  add32(0);
  blob += std::string(32, '\0');
  if (::RegCreateKeyExA(HKEY_CURRENT_USER, kConnections, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr) !=
      ERROR_SUCCESS)
    return false;
  written = written && ::RegSetValueExA(key, "DefaultConnectionSettings", 0, REG_BINARY,
                                        reinterpret_cast<const BYTE*>(blob.data()),
                                        static_cast<DWORD>(blob.size())) == ERROR_SUCCESS;
  ::RegCloseKey(key);
  return written;
#else
  (void)server;
  (void)bypass;
  return false;
#endif
}

void RemoveSystemProxy() {
#if defined(_WIN32)
  HKEY key = nullptr;
  if (::RegOpenKeyExA(HKEY_CURRENT_USER, kInternetSettings, 0, KEY_SET_VALUE, &key) != ERROR_SUCCESS) return;
  const DWORD disable = 0;
  ::RegSetValueExA(key, "ProxyEnable", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&disable), sizeof disable);
  ::RegDeleteValueA(key, "ProxyServer");
  ::RegDeleteValueA(key, "ProxyOverride");
  ::RegCloseKey(key);
  if (::RegOpenKeyExA(HKEY_CURRENT_USER, kConnections, 0, KEY_SET_VALUE, &key) != ERROR_SUCCESS) return;
  ::RegDeleteValueA(key, "DefaultConnectionSettings");
  ::RegCloseKey(key);
#endif
}

}  // namespace ql::test
