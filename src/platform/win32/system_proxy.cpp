#include "platform/system_proxy.h"

#include <windows.h>
#include <winhttp.h>

namespace ql::platform {
namespace {

std::string Utf8(const wchar_t* text) {
  if (text == nullptr) return std::string();
  int size = ::WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  if (size <= 1) return std::string();
  std::string out(static_cast<std::size_t>(size), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text, -1, &out[0], size, nullptr, nullptr);
  out.resize(static_cast<std::size_t>(size - 1));
  return out;
}

using GetIeProxyConfig = BOOL(WINAPI*)(WINHTTP_CURRENT_USER_IE_PROXY_CONFIG*);

}  // namespace

// WinHTTP is loaded from the system folder only when a source asks, so the
// library imports nothing more and a host that never opens with a proxy
// left to the system never loads it.
bool ReadSystemProxySettings(SystemProxySettings& out) {
  out = SystemProxySettings();
  HMODULE winhttp = ::LoadLibraryExW(L"winhttp.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (winhttp == nullptr) return false;
  auto get = reinterpret_cast<GetIeProxyConfig>(
      reinterpret_cast<void*>(::GetProcAddress(winhttp, "WinHttpGetIEProxyConfigForCurrentUser")));
  WINHTTP_CURRENT_USER_IE_PROXY_CONFIG config = {};
  const bool read = get != nullptr && get(&config) != FALSE;
  if (read) {
    out.autoDetect = config.fAutoDetect != FALSE;
    out.autoConfigUrl = Utf8(config.lpszAutoConfigUrl);
    out.proxy = Utf8(config.lpszProxy);
    out.bypass = Utf8(config.lpszProxyBypass);
  }
  // The strings are the caller's, allocated with GlobalAlloc.
  if (config.lpszAutoConfigUrl != nullptr) ::GlobalFree(config.lpszAutoConfigUrl);
  if (config.lpszProxy != nullptr) ::GlobalFree(config.lpszProxy);
  if (config.lpszProxyBypass != nullptr) ::GlobalFree(config.lpszProxyBypass);
  ::FreeLibrary(winhttp);
  return read;
}

}  // namespace ql::platform
