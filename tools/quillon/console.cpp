#include "console.h"

#include <csignal>

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#include <shellapi.h>
#else
#include <unistd.h>
#endif

namespace quillon_cli::console {
namespace {

volatile std::sig_atomic_t interrupted = 0;

#if defined(_WIN32)
BOOL WINAPI OnControl(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
  if (interrupted) return FALSE;  // the second press: let Windows end the process
  interrupted = 1;
  return TRUE;
}

std::string Utf8(const wchar_t* text) {
  int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  if (size <= 0) return std::string();
  std::string out(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, -1, &out[0], size, nullptr, nullptr);
  out.resize(static_cast<std::size_t>(size) - 1);
  return out;
}
#else
void OnInterrupt(int) { interrupted = 1; }
#endif

}  // namespace

#if defined(_WIN32)

std::vector<std::string> Arguments(int argc, char** argv) {
  std::vector<std::string> args;
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (wide == nullptr) {
    for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
    return args;
  }
  for (int i = 1; i < count; ++i) args.push_back(Utf8(wide[i]));
  LocalFree(wide);
  return args;
}

void WatchInterrupt() { SetConsoleCtrlHandler(OnControl, TRUE); }
bool IsTerminal(std::FILE* stream) { return _isatty(_fileno(stream)) != 0; }
void MakeBinary(std::FILE* stream) { _setmode(_fileno(stream), _O_BINARY); }
void ClearThreadError() { SetLastError(0); }

#else

std::vector<std::string> Arguments(int argc, char** argv) { return std::vector<std::string>(argv + 1, argv + argc); }

void WatchInterrupt() {
  struct sigaction action = {};
  action.sa_handler = OnInterrupt;
  sigemptyset(&action.sa_mask);
  // Reset after the first: a second Ctrl-C ends a download stuck in a slow block.
  action.sa_flags = SA_RESETHAND | SA_RESTART;
  sigaction(SIGINT, &action, nullptr);
}

bool IsTerminal(std::FILE* stream) { return isatty(fileno(stream)) != 0; }
void MakeBinary(std::FILE*) {}
// Only the library sets the value here, and it starts out 0 on every thread.
void ClearThreadError() {}

#endif

bool Interrupted() { return interrupted != 0; }

}  // namespace quillon_cli::console
