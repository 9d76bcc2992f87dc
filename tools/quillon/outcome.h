// How the tool ends: one line on standard error naming the cause in words,
// the library's code, its meaning and the library's detail, and an exit
// status that is curl's number wherever curl has one for the same case.
#pragma once

#include <cstdint>
#include <string>

#include "quillon.h"

namespace quillon_cli {

enum ExitStatus : int {
  kExitOk = 0,
  kExitFailed = 1,             // any other failure the library reports (curl has no number for it)
  kExitUsage = 2,              // the command line is wrong
  kExitBadUrl = 3,             // the URL cannot be opened as written (-3, -18)
  kExitNotResolved = 6,        // the host name does not resolve (11001, 11002, 11003)
  kExitNoConnection = 7,       // refused or unreachable (10061, 10065, 10051, ...)
  kExitWeirdReply = 8,         // an answer the library cannot take (-1, -13)
  kExitPartial = 18,           // the body ended early (-8)
  kExitHttp = 22,              // the server answered with an HTTP error status (-101 ... -111)
  kExitWrite = 23,             // the file or standard output cannot be written (-6, -12)
  kExitTimeout = 28,           // a receive or connect timed out (10060), or -m passed
  kExitRange = 33,             // the position or range cannot be read (-10, -11)
  kExitTlsHandshake = 35,      // TLS failed other than by verification (-16)
  kExitTooManyRedirects = 47,  // a redirect refused (-14; a 3xx not followed)
  kExitReceive = 56,           // the connection broke while receiving (10054, 10053, ...)
  kExitCertificate = 60,       // the server's certificate was not accepted (-16)
  kExitCaFile = 77,            // the --cacert file cannot be read (-16)
  kExitProxy = 97,             // the proxy refused the request or the tunnel (-17)
  kExitInterrupted = 130       // Ctrl-C, as shells report a SIGINT
};

// The exit status for a library error code and the library's detail for it.
ExitStatus ExitStatusFor(std::int32_t code, const std::string& detail = "");

// Prints "quillon: WHAT: CAUSE: error CODE: MEANING[DETAIL]" (the detail
// escaped) and returns ExitStatusFor(code, detail).
ExitStatus Fail(const std::string& what, std::int32_t code, const std::string& detail = "");

// The library's words for the last failure of source, or of the calling
// thread for a NULL source, as ": WORDS" to append to a failure line; empty
// when it has none.
std::string FailureDetail(QL_HANDLE source);

// Prints "quillon: MESSAGE" and returns status.
ExitStatus Complain(const std::string& message, ExitStatus status);

// -s: failure lines are kept back (the exit status still tells), unless -S.
void SetSilent(bool silent);

// A text in single quotes, so that stray spaces in a URL or file name show;
// a password in the URL shows as ***, and control bytes as \xNN.
std::string Quoted(const std::string& text);

// Standard output is flushed and checked once at the end, whatever the
// command printed: a full disk or a closed pipe turns success into 23.
ExitStatus FinishStandardOutput(ExitStatus status);

}  // namespace quillon_cli
