#include "console.h"

#include <csignal>
#include <cstdlib>

#include <sys/stat.h>

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#include <shellapi.h>
#else
#include <sys/ioctl.h>
#include <unistd.h>
#endif

namespace quillon_cli::console {
namespace {

volatile std::sig_atomic_t interrupted = 0;

int ColumnsFromEnvironment() {
  const char* text = std::getenv("COLUMNS");
  if (text != nullptr) {
    char* end = nullptr;
    long columns = std::strtol(text, &end, 10);
    if (end != text && *end == '\0' && columns > 0 && columns < 10000) return static_cast<int>(columns);
  }
  return 80;
}

#if defined(_WIN32)
BOOL WINAPI OnControl(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
  // Every press is handled: the download returns at its next poll and the
  // partial file is removed before the process ends.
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
void ReportBrokenPipes() {}  // a failed WriteFile already comes back as an error
bool IsTerminal(std::FILE* stream) { return _isatty(_fileno(stream)) != 0; }

bool IsRegularFile(std::FILE* stream) {
  struct _stat status;
  return _fstat(_fileno(stream), &status) == 0 && (status.st_mode & _S_IFMT) == _S_IFREG;
}

int Columns(std::FILE* stream) {
  CONSOLE_SCREEN_BUFFER_INFO info;
  HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
  if (handle != INVALID_HANDLE_VALUE && GetConsoleScreenBufferInfo(handle, &info))
    return info.srWindow.Right - info.srWindow.Left + 1;
  return ColumnsFromEnvironment();
}

void MakeBinary(std::FILE* stream) { _setmode(_fileno(stream), _O_BINARY); }
void ClearThreadError() { SetLastError(0); }

#else

std::vector<std::string> Arguments(int argc, char** argv) { return std::vector<std::string>(argv + 1, argv + argc); }

void WatchInterrupt() {
  struct sigaction action = {};
  action.sa_handler = OnInterrupt;
  sigemptyset(&action.sa_mask);
  // No SA_RESETHAND: a second Ctrl-C must not kill the tool mid-download.
  action.sa_flags = SA_RESTART;
  sigaction(SIGINT, &action, nullptr);
  // Asked to end by the system or by a closed terminal: the same prompt end,
  // so the library removes or keeps its files as for a Ctrl-C.
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGHUP, &action, nullptr);
}

void ReportBrokenPipes() { std::signal(SIGPIPE, SIG_IGN); }
bool IsTerminal(std::FILE* stream) { return isatty(fileno(stream)) != 0; }

bool IsRegularFile(std::FILE* stream) {
  struct stat status;
  return fstat(fileno(stream), &status) == 0 && S_ISREG(status.st_mode);
}

int Columns(std::FILE* stream) {
  struct winsize size = {};
  if (isatty(fileno(stream)) && ioctl(fileno(stream), TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  return ColumnsFromEnvironment();
}

void MakeBinary(std::FILE*) {}
// Only the library sets the value here, and it starts out 0 on every thread.
void ClearThreadError() {}

#endif

bool Interrupted() { return interrupted != 0; }

}  // namespace quillon_cli::console
