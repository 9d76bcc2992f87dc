#include "codes.h"

#include <cstring>

#include "outcome.h"
#include "quillon.h"

namespace quillon_cli {
namespace {

// A header older than the proxy support does not name this code yet.
constexpr std::int32_t kProxyRefused = -17;

// The statuses that have a code of their own; every other one the library
// refuses is reported as -1, with the status line in the detail.
struct StatusCode {
  int status;
  std::int32_t code;
};
constexpr StatusCode kStatusCodes[] = {
    {400, QL_ERR_HTTP_400}, {401, QL_ERR_HTTP_401}, {402, QL_ERR_HTTP_402}, {404, QL_ERR_HTTP_404},
    {406, QL_ERR_HTTP_406}, {412, QL_ERR_HTTP_412}, {416, QL_ERR_HTTP_416}, {500, QL_ERR_HTTP_500},
    {501, QL_ERR_HTTP_501}, {602, QL_ERR_HTTP_602}, {701, QL_ERR_HTTP_701},
};

}  // namespace

std::string CodeText(std::int32_t code) {
  if (code == kProxyRefused)
    return "the proxy refused the request or the tunnel (an answer other than 2xx to CONNECT, or 407)";
  const char* text = QL_ErrorText(code);
  // The header's fallbacks mean that the number is none of its codes.
  if (std::strcmp(text, "Windows Sockets error") == 0 || std::strcmp(text, "unknown error") == 0) return "";
  return text;
}

std::string NotACodeHint(std::int64_t number) {
  for (const StatusCode& s : kStatusCodes)
    if (number == s.status) return "HTTP " + std::to_string(number) + " is reported as " + std::to_string(s.code);
  if (number >= 100 && number <= 999)
    return "HTTP " + std::to_string(number) + " is reported as -1, with the status line in the detail";
  if (number >= 10000 && number <= 11999) return "a Windows Sockets number that the library does not report";
  return "";
}

const char* CauseWords(int exitStatus) {
  switch (exitStatus) {
    case kExitBadUrl: return "the URL cannot be used as written";
    case kExitNotResolved: return "the host name was not resolved";
    case kExitNoConnection: return "no connection to the server";
    case kExitWeirdReply: return "the server's answer was refused";
    case kExitPartial: return "the body ended before its length";
    case kExitHttp: return "the server answered with an HTTP error status";
    case kExitWrite: return "the output cannot be written";
    case kExitTimeout: return "timed out";
    case kExitRange: return "that range cannot be read";
    case kExitTlsHandshake: return "the TLS handshake failed";
    case kExitTooManyRedirects: return "a redirect was not followed";
    case kExitReceive: return "the connection broke";
    case kExitCertificate: return "the server's certificate was not accepted";
    case kExitCaFile: return "the --cacert file cannot be read";
    case kExitProxy: return "the proxy refused";
    case kExitInterrupted: return "interrupted";
    default: return "failed";
  }
}

}  // namespace quillon_cli
