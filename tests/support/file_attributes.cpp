#include "support/file_attributes.h"

#if defined(_WIN32)
#include <windows.h>

#include <filesystem>

namespace ql::test {

bool SetHiddenAttribute(const std::string& path) {
  const std::wstring name = std::filesystem::u8path(path).wstring();
  DWORD attributes = ::GetFileAttributesW(name.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES &&
         ::SetFileAttributesW(name.c_str(), attributes | FILE_ATTRIBUTE_HIDDEN) != 0;
}

bool HasHiddenAttribute(const std::string& path) {
  DWORD attributes = ::GetFileAttributesW(std::filesystem::u8path(path).wstring().c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_HIDDEN) != 0;
}

}  // namespace ql::test
#else
namespace ql::test {

bool SetHiddenAttribute(const std::string&) { return false; }
bool HasHiddenAttribute(const std::string&) { return false; }

}  // namespace ql::test
#endif
