/*
 * Reads a named file from the folder the library was loaded from, found by asking dladdr about a
 * function in it, and looks up environment variables; both calls return false when there is
 * nothing to read.
 */
#include "platform/install_settings.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>

namespace ql::platform {
namespace {

// Any function of this library: dladdr names the object it lives in.
void Anchor() {}

}  // namespace

bool ReadFileBesideLibrary(const char* name, std::string& text, std::string& path) {
  Dl_info where{};
  if (dladdr(reinterpret_cast<void*>(&Anchor), &where) == 0 || where.dli_fname == nullptr) return false;
  std::string library = where.dli_fname;
  const std::size_t slash = library.rfind('/');
  // Set before the open, so the caller has the path even if that fails. "/opt/lib/a.so" with
  // "b.ini" gives "/opt/lib/b.ini".
  path = (slash == std::string::npos ? std::string(".") : library.substr(0, slash)) + "/" + name;
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return false;
  text.resize(kSettingsFileLimit);
  const std::size_t got = std::fread(&text[0], 1, text.size(), file);
  text.resize(got);
  std::fclose(file);
  return true;
}

bool ReadEnvironment(const char* name, std::string& value) {
  const char* found = std::getenv(name);
  if (found == nullptr) return false;
  value = found;
  return true;
}

}  // namespace ql::platform
