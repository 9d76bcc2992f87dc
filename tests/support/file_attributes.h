// A file's Windows attributes, for tests that a replaced file keeps them.
// Only the Windows build has them: elsewhere both calls say false.
#pragma once

#include <string>

namespace ql::test {

bool SetHiddenAttribute(const std::string& path);
bool HasHiddenAttribute(const std::string& path);

}  // namespace ql::test
