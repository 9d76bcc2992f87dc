#include "outcome.h"

#include <cstdio>

#include "quillon.h"

namespace quillon_cli {

ExitStatus ExitStatusFor(std::int32_t code) {
  if (code > 0 || code == QL_ERR_BODY_ENDED) return kExitNetwork;
  if (code == QL_ERR_STATUS_UNKNOWN || (code <= QL_ERR_HTTP_400 && code >= QL_ERR_HTTP_701)) return kExitHttp;
  if (code == QL_ERR_FILE_OPEN || code == QL_ERR_FILE_WRITE) return kExitFile;
  // The tool's only stop function answers Ctrl-C.
  if (code == QL_ERR_CANCELLED) return kExitInterrupted;
  return kExitFailed;
}

ExitStatus Fail(const std::string& what, std::int32_t code) {
  std::fprintf(stderr, "quillon: %s: error %ld: %s\n", what.c_str(), static_cast<long>(code), QL_ErrorText(code));
  return ExitStatusFor(code);
}

ExitStatus Complain(const std::string& message, ExitStatus status) {
  std::fprintf(stderr, "quillon: %s\n", message.c_str());
  return status;
}

}  // namespace quillon_cli
