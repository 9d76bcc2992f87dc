// What the tool needs from the operating system, in one place: arguments as
// UTF-8, Ctrl-C, the terminal's width, binary standard output.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace quillon_cli::console {

// The command-line arguments after the program name, as UTF-8. On Windows they
// are taken from the wide command line, so any file name survives.
std::vector<std::string> Arguments(int argc, char** argv);

// From now on every Ctrl-C sets the flag that Interrupted() reports. The
// handler stays installed: a second press must not end the process while the
// library still has a partial file to remove, so the tool always gets back
// control and leaves nothing behind.
void WatchInterrupt();
bool Interrupted();

// A write to a closed pipe fails with an error the tool reports (exit 5)
// instead of ending the process with SIGPIPE.
void ReportBrokenPipes();

bool IsTerminal(std::FILE* stream);

// Whether stream writes to a regular file (not a terminal, pipe or device).
bool IsRegularFile(std::FILE* stream);

// Columns of the terminal behind stream; when it is none, $COLUMNS, else 80.
int Columns(std::FILE* stream);

// Bytes go out unchanged (Windows would otherwise turn LF into CR LF).
void MakeBinary(std::FILE* stream);

// Clears the thread's last-error value, which the library reports through
// QL_GetLastError(NULL): a refused URL leaves it as the caller had it.
void ClearThreadError();

}  // namespace quillon_cli::console
