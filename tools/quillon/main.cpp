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
    "Reads a resource on an HTTP server through the Quillon library.\n"
    "URLs are http:// or https://, with a host name or an address:\n"
    "http://localhost:8080/file.bin, http://127.0.0.1/a.bin, https://[::1]/b.bin\n"
    "\n"
    "Commands:\n"
    "  info URL            length (or \"unknown\"), seekable or not, capability bits,\n"
    "                      and what the server said: final URL, status, type, ETag\n"
    "  cat URL             the resource's bytes to standard output, each block as\n"
    "                      soon as it arrives\n"
    "      --offset N      start at byte N (default 0)\n"
    "      --length N      at most N bytes (default: to the end)\n"
    "      --block N       bytes per read (default 64K; 1M with --classic)\n"
    "      --stream        one request for the rest of the resource, which every\n"
    "                      block continues; without it blocks are ranged requests\n"
    "  get URL FILE        download into FILE (- for standard output); Ctrl-C,\n"
    "                      SIGTERM or SIGHUP stop it at once and leave no\n"
    "                      partial file (unless -c)\n"
    "      -o FILE         the same as giving FILE\n"
    "      -O, --remote-name\n"
    "                      FILE is the last segment of the URL's path, refused when\n"
    "                      it is empty or not a plain file name\n"
    "      --progress      a progress bar on standard error even when it is not\n"
    "                      a terminal (default: a bar on a terminal, otherwise a\n"
    "                      line every second)\n"
    "      -s, -q, --quiet no progress at all\n"
    "      --limit-rate N  at most N bytes per second\n"
    "      -c, --continue, -C -, --continue-at -\n"
    "                      keep FILE.part when interrupted, and continue it next\n"
    "                      time if the resource is still the same version\n"
    "  error CODE          what an error code means\n"
    "  settings            the engine switch as the library read it (quillon.ini\n"
    "                      beside the library, QUILLON_OPTIONS): the engine the\n"
    "                      original fourteen functions run, or the line refused\n"
    "\n"
    "Options for info, cat and get:\n"
    "  -L, --location      follow redirects (the default), at most 5\n"
    "      --max-redirs N  follow at most N redirects; 0 refuses them\n"
    "  --connect-timeout MS\n"
    "                      milliseconds for one connection attempt (default 10000)\n"
    "  --timeout MS        milliseconds for one receive (default 2500)\n"
    "  -x, --proxy URL     http://[user:password@]host[:port] (port 1080 when none);\n"
    "                      \"\" for none. Without it, the environment's http_proxy,\n"
    "                      https_proxy, all_proxy, no_proxy (and Windows' settings)\n"
    "      --noproxy LIST  hosts reached without a proxy, as no_proxy lists them\n"
    "  -H, --header \"Name: value\"\n"
    "                      an extra request header; may be repeated\n"
    "  -v, --verbose       on standard error, what the library reports: the URL\n"
    "                      read after redirects, the last status, type and\n"
    "                      validators, and the requests, connections and body\n"
    "                      bytes counted (the tool does not see the wire itself)\n"
    "  --classic           only the library's original fourteen functions: numeric\n"
    "                      IPv4 http:// URLs, no redirects, HEAD then a byte-0 probe\n"
    "                      to open, and --timeout only for reads after opening\n"
    "  --help, --version\n"
    "Counts take a K, M or G suffix (binary multiples).\n"
    "\n"
    "Exit status:\n"
    "  0    success\n"
    "  1    the resource cannot be read as asked (URL refused, position out of\n"
    "       range, no byte ranges, no length) or it changed while read (-15)\n"
    "  2    usage error\n"
    "  3    network error: a Windows Sockets code (10061 refused, 10060 timed\n"
    "       out, 11001 unknown host, ...), a body that ended early (-8), a\n"
    "       response head too long (-13), TLS failed (-16)\n"
    "  4    the server's HTTP status or redirect was refused (-1, -14,\n"
    "       -101 to -111)\n"
    "  5    file error: FILE cannot be opened (-6) or written (-12), or standard\n"
    "       output cannot be written\n"
    "  130  interrupted by Ctrl-C\n";

}  // namespace

int main(int argc, char** argv) {
  using namespace quillon_cli;
  console::ReportBrokenPipes();
  Options options;
  std::string problem = ParseOptions(console::Arguments(argc, argv), options);
  if (options.help) {
    std::fputs(kUsage, stdout);
    return FinishStandardOutput(kExitOk);
  }
  if (options.version) {
    // The header the tool was built with, and the library it loaded.
    std::printf("quillon %s\nlibrary %s\n", QUILLON_VERSION_STRING, QL_GetVersion());
    return FinishStandardOutput(kExitOk);
  }
  if (!problem.empty()) {
    std::fprintf(stderr, "quillon: %s\nTry 'quillon --help'.\n", problem.c_str());
    return kExitUsage;
  }
  ExitStatus status = kExitOk;
  if (options.command == "info") {
    status = RunInfo(options);
  } else if (options.command == "cat") {
    status = RunCat(options);
  } else if (options.command == "get") {
    status = RunGet(options);
  } else if (options.command == "settings") {
    status = RunSettings(options);
  } else {
    status = RunError(options);
  }
  return FinishStandardOutput(status);
}
