// What the tool needs from the operating system, in one place: arguments as
// UTF-8, Ctrl-C, whether standard error is a terminal, binary standard output.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace quillon_cli::console {

// The command-line arguments after the program name, as UTF-8. On Windows they
// are taken from the wide command line, so any file name survives.
std::vector<std::string> Arguments(int argc, char** argv);

// From now on the first Ctrl-C sets the flag that Interrupted() reports; a
// second one ends the process the ordinary way.
void WatchInterrupt();
bool Interrupted();

bool IsTerminal(std::FILE* stream);

// Bytes go out unchanged (Windows would otherwise turn LF into CR LF).
void MakeBinary(std::FILE* stream);

// Clears the thread's last-error value, which the library reports through
// QL_GetLastError(NULL): a refused URL leaves it as the caller had it.
void ClearThreadError();

}  // namespace quillon_cli::console
