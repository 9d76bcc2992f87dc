// quillon: a command-line host of the Quillon library, built on its public
// header alone, as any host would be.
#include <cstdio>

#include "commands.h"
#include "console.h"
#include "options.h"
#include "quillon.h"

namespace {

const char kUsage[] =
    "Usage: quillon COMMAND [options]\n"
    "Reads a resource on an HTTP/1.0 server through the Quillon library.\n"
    "URLs are http:// with a numeric IPv4 address: http://127.0.0.1:8080/file.bin\n"
    "\n"
    "Commands:\n"
    "  info URL            length (or \"unknown\"), seekable or not, capability bits\n"
    "  cat URL             the resource's bytes to standard output\n"
    "      --offset N      start at byte N (default 0)\n"
    "      --length N      at most N bytes (default: to the end)\n"
    "      --block N       bytes per read (default 1M)\n"
    "      --stream        one request for the rest of the resource, which every\n"
    "                      block continues; without it each block is a request\n"
    "  get URL FILE        download into FILE; Ctrl-C stops and removes FILE\n"
    "      --progress      a progress bar on standard error even when it is not\n"
    "                      a terminal (default: a bar on a terminal, otherwise a\n"
    "                      line every second)\n"
    "      --quiet         no progress at all\n"
    "      --limit-rate N  at most N bytes per second\n"
    "  error CODE          what an error code means\n"
    "\n"
    "Options for info, cat and get:\n"
    "  --timeout MS        receive timeout in milliseconds (default 2500); opening\n"
    "                      and downloads always use the default\n"
    "  --header \"Name: value\"\n"
    "                      an extra request header; may be repeated\n"
    "  --help, --version\n"
    "Counts take a K, M or G suffix (binary multiples).\n"
    "\n"
    "Exit status:\n"
    "  0    success\n"
    "  1    the resource cannot be read as asked (URL refused, position out of\n"
    "       range, no byte ranges, no length)\n"
    "  2    usage error\n"
    "  3    network error: a Windows Sockets code (10061 refused, 10060 timed\n"
    "       out, ...) or a body that ended early (-8)\n"
    "  4    the server's HTTP status was refused (-1, -101 to -111)\n"
    "  5    file error: FILE cannot be opened (-6) or written (-12), or standard\n"
    "       output cannot be written\n"
    "  130  interrupted by Ctrl-C\n";

}  // namespace

int main(int argc, char** argv) {
  using namespace quillon_cli;
  Options options;
  std::string problem = ParseOptions(console::Arguments(argc, argv), options);
  if (options.help) {
    std::fputs(kUsage, stdout);
    return kExitOk;
  }
  if (options.version) {
    std::printf("quillon %s\n", QUILLON_VERSION_STRING);
    return kExitOk;
  }
  if (!problem.empty()) {
    std::fprintf(stderr, "quillon: %s\nTry 'quillon --help'.\n", problem.c_str());
    return kExitUsage;
  }
  if (options.command == "info") return RunInfo(options);
  if (options.command == "cat") return RunCat(options);
  if (options.command == "get") return RunGet(options);
  return RunError(options);
}
