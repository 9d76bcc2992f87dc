// quillon error CODE: what a code from a log means.
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "commands.h"
#include "quillon.h"

namespace quillon_cli {

ExitStatus RunError(const Options& options) {
  const std::string& text = options.operands[0];
  char* end = nullptr;
  long long code = std::strtoll(text.c_str(), &end, 10);
  if (text.empty() || *end != '\0' || code < INT32_MIN || code > INT32_MAX)
    return Complain("error takes a decimal code, got \"" + text + "\"", kExitUsage);
  std::printf("%lld: %s\n", code, QL_ErrorText(static_cast<std::int32_t>(code)));
  return kExitOk;
}

}  // namespace quillon_cli
