/*
 * Fetches settings text from two places: a file in the folder of the module holding this code, and
 * environment variables. Both readers widen the name they are given, call the wide Win32 functions
 * and return false when there is nothing to read. Paths and variable values come back as UTF-8,
 * while file bytes are passed on unconverted.
 */
#include "platform/install_settings.h"

#include <windows.h>

#include <vector>

namespace ql::platform {
namespace {

// Any function of this library: its address names the module it lives in,
// the DLL wherever the host loaded it from.
void Anchor() {}

std::string Utf8(const wchar_t* text, int length) {
  // The first call only measures. With an explicit length no terminator is counted, and a length
  // of 0 yields an empty string.
  int size = ::WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
  std::string out(size > 0 ? size : 0, '\0');
  if (size > 0) ::WideCharToMultiByte(CP_UTF8, 0, text, length, &out[0], size, nullptr, nullptr);
  return out;
}

}  // namespace

bool ReadFileBesideLibrary(const char* name, std::string& text, std::string& path) {
  HMODULE module = nullptr;
  // No reference is taken on the module, so there is none to release on any return.
  if (!::GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            reinterpret_cast<LPCWSTR>(&Anchor), &module))
    return false;
  std::vector<wchar_t> buffer(32768);
  DWORD length = ::GetModuleFileNameW(module, buffer.data(), static_cast<DWORD>(buffer.size()));
  // A length equal to the buffer size means the path was cut short.
  if (length == 0 || length >= buffer.size()) return false;
  std::wstring file(buffer.data(), length);
  const std::size_t slash = file.find_last_of(L"\\/");
  file = (slash == std::wstring::npos ? std::wstring(L".") : file.substr(0, slash)) + L"\\";
  for (const char* p = name; *p != 0; ++p) file += static_cast<wchar_t>(*p);
  // Set before the open, so the caller has the path even when opening fails.
  path = Utf8(file.data(), static_cast<int>(file.size()));
  HANDLE handle = ::CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  text.resize(kSettingsFileLimit);
  DWORD got = 0;
  const BOOL read = ::ReadFile(handle, &text[0], static_cast<DWORD>(text.size()), &got, nullptr);
  ::CloseHandle(handle);
  text.resize(read ? got : 0);
  return read != FALSE;
}

bool ReadEnvironment(const char* name, std::string& value) {
  std::wstring wide;
  for (const char* p = name; *p != 0; ++p) wide += static_cast<wchar_t>(*p);
  // This size includes the terminator, the later length does not: "abc" gives 4, then 3.
  DWORD size = ::GetEnvironmentVariableW(wide.c_str(), nullptr, 0);
  if (size == 0) return false;
  std::vector<wchar_t> buffer(size);
  DWORD length = ::GetEnvironmentVariableW(wide.c_str(), buffer.data(), size);
  if (length == 0 || length >= size) {
    value.clear();
    return length == 0 && ::GetLastError() == ERROR_SUCCESS;
  }
  value = Utf8(buffer.data(), static_cast<int>(length));
  return true;
}

}  // namespace ql::platform
