// quillon error CODE: what a code from a log means, and the exit status the
// tool gives for it.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "codes.h"
#include "commands.h"

namespace quillon_cli {

ExitStatus RunError(const Options& options) {
  const std::string& text = options.operands[0];
  char* end = nullptr;
  long long code = std::strtoll(text.c_str(), &end, 10);
  if (text.empty() || *end != '\0' || code < INT32_MIN || code > INT32_MAX)
    return Complain("error takes a decimal code, got \"" + text + "\"", kExitUsage);
  std::string meaning = CodeText(static_cast<std::int32_t>(code));
  if (meaning.empty()) {
    std::string hint = NotACodeHint(code);
    std::printf("%lld: not a library code%s\n", code, hint.empty() ? "" : (" (" + hint + ")").c_str());
    return kExitFailed;
  }
  std::printf("%lld: %s\n", code, meaning.c_str());
  if (code != 0) {
    // The status as ExitStatusFor gives it without a detail; -1 and -16 may
    // end with another one when the library's detail tells more.
    std::printf("exit status of a command that fails with it: %d\n",
                static_cast<int>(ExitStatusFor(static_cast<std::int32_t>(code))));
  }
  return kExitOk;
}

}  // namespace quillon_cli
