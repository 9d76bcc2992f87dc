// How the tool ends: one line on standard error naming the library's code and
// its meaning, and an exit status that tells scripts what kind of failure it was.
#pragma once

#include <cstdint>
#include <string>

#include "quillon.h"

namespace quillon_cli {

enum ExitStatus : int {
  kExitOk = 0,
  kExitFailed = 1,        // the resource cannot be read as asked (or changed meanwhile)
  kExitUsage = 2,         // the command line is wrong
  kExitNetwork = 3,       // the exchange with the server failed: sockets, names, TLS, a cut body or head
  kExitHttp = 4,          // the server answered with a status or redirect the library refuses
  kExitFile = 5,          // the output file or standard output cannot be written
  kExitInterrupted = 130  // Ctrl-C, as shells report a SIGINT
};

// The exit status for a library error code.
ExitStatus ExitStatusFor(std::int32_t code);

// Prints "quillon: WHAT: error CODE: MEANING[DETAIL]" and returns ExitStatusFor(code).
ExitStatus Fail(const std::string& what, std::int32_t code, const std::string& detail = "");

// The library's words for the last failure of source, or of the calling
// thread for a NULL source, as ": WORDS" to append to a failure line; empty
// when it has none.
std::string FailureDetail(QL_HANDLE source);

// Prints "quillon: MESSAGE" and returns status.
ExitStatus Complain(const std::string& message, ExitStatus status);

// A text in single quotes, so that stray spaces in a URL or file name show.
std::string Quoted(const std::string& text);

// Standard output is flushed and checked once at the end, whatever the
// command printed: a full disk or a closed pipe turns success into 5.
ExitStatus FinishStandardOutput(ExitStatus status);

}  // namespace quillon_cli
