#include "outcome.h"

#include <cstdio>

#include "quillon.h"

namespace quillon_cli {

ExitStatus ExitStatusFor(std::int32_t code) {
  // Positive codes are socket numbers, 11001 (a name that does not resolve) among them.
  if (code > 0 || code == QL_ERR_BODY_ENDED || code == QL_ERR_HEAD_TOO_LONG || code == QL_ERR_TLS) return kExitNetwork;
  if (code == QL_ERR_STATUS_UNKNOWN || code == QL_ERR_REDIRECT || (code <= QL_ERR_HTTP_400 && code >= QL_ERR_HTTP_701))
    return kExitHttp;
  if (code == QL_ERR_FILE_OPEN || code == QL_ERR_FILE_WRITE) return kExitFile;
  // The tool's only stop functions answer Ctrl-C.
  if (code == QL_ERR_CANCELLED) return kExitInterrupted;
  return kExitFailed;
}

ExitStatus Fail(const std::string& what, std::int32_t code, const std::string& detail) {
  std::fprintf(stderr, "quillon: %s: error %ld: %s%s\n", what.c_str(), static_cast<long>(code), QL_ErrorText(code),
               detail.c_str());
  return ExitStatusFor(code);
}

std::string FailureDetail(QL_HANDLE source) {
  std::uint32_t needed = 0;
  QL_GetInfo(source, QL_INFO_DETAIL, nullptr, 0, &needed);
  if (needed <= 1) return "";
  std::string text(needed, '\0');
  if (QL_GetInfo(source, QL_INFO_DETAIL, &text[0], needed, &needed) != 1) return "";
  text.resize(needed - 1);
  return ": " + text;
}

ExitStatus Complain(const std::string& message, ExitStatus status) {
  std::fprintf(stderr, "quillon: %s\n", message.c_str());
  return status;
}

std::string Quoted(const std::string& text) { return "'" + text + "'"; }

ExitStatus FinishStandardOutput(ExitStatus status) {
  bool failed = std::fflush(stdout) != 0 || std::ferror(stdout) != 0;
  if (failed && status == kExitOk) return Complain("cannot write to standard output", kExitFile);
  return status;
}

}  // namespace quillon_cli
