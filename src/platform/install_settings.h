// What the person who installed the library left for it: a file beside the
// library file itself, and the environment.
#pragma once

#include <string>

namespace ql::platform {

// The largest settings file read; a longer one is cut there.
constexpr std::size_t kSettingsFileLimit = 65536;

// The text of the file called name in the folder of the library file this
// code was loaded from (the DLL or shared object, wherever the host found
// it), and that file's path for messages. False when the file cannot be
// read; the path is set whenever the folder is known.
bool ReadFileBesideLibrary(const char* name, std::string& text, std::string& path);

// The environment variable's value; false when it is not set.
bool ReadEnvironment(const char* name, std::string& value);

}  // namespace ql::platform
