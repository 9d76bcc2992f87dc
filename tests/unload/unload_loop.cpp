// A plug-in host's life with the library: load it, open a host name, unload
// it, again and again. The name is looked up on a thread of the library's
// own, which may still be finishing (or, when the open was stopped, still
// waiting for the resolver) as the host unloads; the library must stay
// mapped until that thread is out of its code, or the process faults.
//   unload_loop LIBRARY PORT ROUNDS     (PORT: a loopback port where nothing listens)
#include <cstdio>
#include <cstdlib>
#include <string>

#include "quillon.h"

#if defined(_WIN32)
#include <windows.h>
using Library = HMODULE;
static Library Load(const char* path) { return ::LoadLibraryA(path); }
static void* Find(Library library, const char* name) {
  return reinterpret_cast<void*>(::GetProcAddress(library, name));
}
static void Unload(Library library) { ::FreeLibrary(library); }
#else
#include <dlfcn.h>
using Library = void*;
static Library Load(const char* path) { return ::dlopen(path, RTLD_NOW | RTLD_LOCAL); }
static void* Find(Library library, const char* name) { return ::dlsym(library, name); }
static void Unload(Library library) { ::dlclose(library); }
#endif

namespace {

int calls = 0;
int stopAt = 0;

// Stops the download at its stopAt-th report: before the look-up, or while
// it waits for the resolver.
int32_t QL_CALL Stop(int64_t, int64_t, void*) { return ++calls >= stopAt ? 1 : 0; }

std::basic_string<QL_WCHAR> Wide(const std::string& text) {
  return std::basic_string<QL_WCHAR>(text.begin(), text.end());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: unload_loop LIBRARY PORT ROUNDS\n");
    return 2;
  }
  const std::string url = std::string("http://localhost:") + argv[2] + "/x";
  const int rounds = std::atoi(argv[3]);
  const std::basic_string<QL_WCHAR> wideUrl = Wide(url);
  const std::basic_string<QL_WCHAR> file = Wide("unload-loop-never-written.bin");
  QL_OpenParams params = {0, 0, 0, NULL};
  // A refused connection is not waited for and asked again.
  QL_OpenOptions options = {};
  options.size = sizeof options;
  options.flags = QL_OPEN_NO_RETRIES;
  for (int round = 0; round < rounds; ++round) {
    Library library = Load(argv[1]);
    if (library == nullptr) {
      std::fprintf(stderr, "cannot load %s\n", argv[1]);
      return 1;
    }
    auto open = reinterpret_cast<QL_OpenExFunction>(Find(library, "QL_OpenEx"));
    auto download = reinterpret_cast<QL_DownloadFileExFunction>(Find(library, "QL_DownloadFileEx"));
    auto lastError = reinterpret_cast<QL_GetLastErrorFunction>(Find(library, "QL_GetLastError"));
    if (open == nullptr || download == nullptr || lastError == nullptr) {
      std::fprintf(stderr, "the library lacks its exports\n");
      return 1;
    }
    if (round % 2 == 0) {
      // Refused at once, the look-up thread just done.
      if (open(wideUrl.c_str(), &params, &options) != nullptr) {
        std::fprintf(stderr, "something answered on %s\n", url.c_str());
        return 1;
      }
    } else {
      calls = 0;
      stopAt = 1 + (round / 2) % 3;
      download(&params, wideUrl.c_str(), file.c_str(), &options, Stop, nullptr);
    }
    const int32_t code = lastError(nullptr);
    if (code != 10061 && code != QL_ERR_CANCELLED) {
      std::fprintf(stderr, "round %d: unexpected code %d\n", round, static_cast<int>(code));
      return 1;
    }
    Unload(library);
    if (std::getenv("UNLOAD_LOOP_TRACE") != nullptr) std::fprintf(stderr, "round %d done\n", round);
  }
  std::printf("%d rounds of load, open a host name, unload: 1 passed, 0 failed\n", rounds);
  return 0;
}
