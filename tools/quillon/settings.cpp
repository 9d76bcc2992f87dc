// quillon settings: the engine switch as the library loaded read it, so the
// person who installed it can see which engine hosts of the original
// functions get, and from where, or which line kept the switch off.
#include <cstdint>
#include <cstdio>
#include <vector>

#include "commands.h"
#include "quillon.h"

namespace quillon_cli {

ExitStatus RunSettings(const Options&) {
  std::uint32_t needed = 0;
  QL_GetInfo(nullptr, QL_INFO_SETTINGS, nullptr, 0, &needed);
  std::vector<char> text(needed > 0 ? needed : 1);
  if (QL_GetInfo(nullptr, QL_INFO_SETTINGS, text.data(), static_cast<std::uint32_t>(text.size()), &needed) != 1)
    return Complain("the library does not report its settings", kExitUsage);
  std::printf("%s\n", text.data());
  return kExitOk;
}

}  // namespace quillon_cli
