#include "outcome.h"

#include <cstdio>

#include "codes.h"
#include "quillon.h"
#include "text.h"

namespace quillon_cli {
namespace {

bool silent = false;

bool Mentions(const std::string& text, const char* word) { return text.find(word) != std::string::npos; }

// The status of the status line the detail quotes ("HTTP/1.1 403 Forbidden"), or 0.
int QuotedStatus(const std::string& detail) {
  std::size_t at = detail.find("HTTP/");
  if (at == std::string::npos) return 0;
  std::size_t space = detail.find(' ', at);
  if (space == std::string::npos || space + 4 > detail.size()) return 0;
  int status = 0;
  for (std::size_t i = space + 1; i < space + 4; ++i) {
    if (detail[i] < '0' || detail[i] > '9') return 0;
    status = status * 10 + (detail[i] - '0');
  }
  return status;
}

}  // namespace

ExitStatus ExitStatusFor(std::int32_t code, const std::string& detail) {
  switch (code) {
    case QL_ERR_URL_TOO_LONG:
    case QL_ERR_BAD_URL: return kExitBadUrl;
    case QL_ERR_HOST_NOT_FOUND:
    case QL_ERR_TRY_AGAIN:
    case QL_ERR_NO_RECOVERY: return kExitNotResolved;
    // Refused, host or network unreachable or down, no such address, no such family.
    case 10061:
    case 10065:
    case 10051:
    case 10064:
    case 10050:
    case 10049:
    case 10047: return kExitNoConnection;
    case 10060: return kExitTimeout;
    case QL_ERR_STATUS_UNKNOWN: {
      // A 3xx the open did not follow (redirects off, or --classic) is
      // curl's "too many redirects" of --max-redirs 0; a 4xx or 5xx without
      // a code of its own (403, 503, ...) is an HTTP error as any other.
      int status = QuotedStatus(detail);
      if (Mentions(detail, "redirect") || (status >= 300 && status < 400)) return kExitTooManyRedirects;
      return status >= 400 ? kExitHttp : kExitWeirdReply;
    }
    case QL_ERR_HEAD_TOO_LONG: return kExitWeirdReply;
    case QL_ERR_BODY_ENDED: return kExitPartial;
    case QL_ERR_FILE_OPEN:
    case QL_ERR_FILE_WRITE: return kExitWrite;
    case QL_ERR_POSITION:
    case QL_ERR_CANNOT_SEEK: return kExitRange;
    case QL_ERR_REDIRECT: return kExitTooManyRedirects;
    case QL_ERR_TLS:
      if (Mentions(detail, "caFile")) return kExitCaFile;
      return Mentions(detail, "verif") || Mentions(detail, "certificate") || Mentions(detail, "expired") ||
                     Mentions(detail, "issuer")
                 ? kExitCertificate
                 : kExitTlsHandshake;
    case -17: return kExitProxy;
    // The tool's only stop functions answer Ctrl-C; -m is told apart by its caller.
    case QL_ERR_CANCELLED: return kExitInterrupted;
    default: break;
  }
  if (code <= QL_ERR_HTTP_400 && code >= QL_ERR_HTTP_701) return kExitHttp;
  // Every other socket number broke a connection that was made.
  if (code > 0) return kExitReceive;
  return kExitFailed;
}

ExitStatus Fail(const std::string& what, std::int32_t code, const std::string& detail) {
  ExitStatus status = ExitStatusFor(code, detail);
  std::string text = CodeText(code);
  if (text.empty()) text = code > 0 ? "a Windows Sockets error" : "an error the tool does not know";
  if (!silent)
    std::fprintf(stderr, "quillon: %s: %s: error %ld: %s%s\n", what.c_str(), CauseWords(status),
                 static_cast<long>(code), text.c_str(), Printable(detail).c_str());
  return status;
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
  if (!silent || status == kExitOk || status == kExitUsage) std::fprintf(stderr, "quillon: %s\n", message.c_str());
  return status;
}

void SetSilent(bool on) { silent = on; }

std::string Quoted(const std::string& text) { return "'" + Printable(text) + "'"; }

ExitStatus FinishStandardOutput(ExitStatus status) {
  bool failed = std::fflush(stdout) != 0 || std::ferror(stdout) != 0;
  if (failed && status == kExitOk) return Complain("cannot write to standard output", kExitWrite);
  return status;
}

}  // namespace quillon_cli
