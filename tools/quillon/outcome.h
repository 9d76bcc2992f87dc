// How the tool ends: one line on standard error naming the library's code and
// its meaning, and an exit status that tells scripts what kind of failure it was.
#pragma once

#include <cstdint>
#include <string>

namespace quillon_cli {

enum ExitStatus : int {
  kExitOk = 0,
  kExitFailed = 1,       // the resource cannot be read as asked
  kExitUsage = 2,        // the command line is wrong
  kExitNetwork = 3,      // a Windows Sockets error, or the body ended early
  kExitHttp = 4,         // the server answered with a status the library refuses
  kExitFile = 5,         // the output file or standard output cannot be written
  kExitInterrupted = 130 // Ctrl-C, as shells report a SIGINT
};

// The exit status for a library error code.
ExitStatus ExitStatusFor(std::int32_t code);

// Prints "quillon: WHAT: error CODE: MEANING" and returns ExitStatusFor(code).
ExitStatus Fail(const std::string& what, std::int32_t code);

// Prints "quillon: MESSAGE" and returns status.
ExitStatus Complain(const std::string& message, ExitStatus status);

}  // namespace quillon_cli
