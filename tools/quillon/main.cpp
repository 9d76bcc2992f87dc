// quillon: a command-line host of the Quillon library, built on its public
// header alone, as any host would be.
#include <cstdio>

#include "commands.h"
#include "console.h"
#include "deadline.h"
#include "options.h"
#include "quillon.h"

namespace {

// Adjacent literals join into one string, so each line needs its own \n. The text repeats values
// that live elsewhere and must change with them: the first block of 16 bytes and the 64K limit are
// kFirstAdaptiveBlock and kLargestAdaptiveBlock in copy.h, and the 2500 ms receive default is the
// fallback the copy loop hands to deadline::Cut. Scripts read the exit status table as a contract,
// so a changed number there has to match what the commands return.
const char kUsage[] =
    "Usage: quillon COMMAND [options], or quillon [options] URL as curl is called\n"
    "Reads a resource on an HTTP server through the Quillon library.\n"
    "URLs are http:// or https://, with a host name or an address:\n"
    "http://localhost:8080/file.bin, http://127.0.0.1/a.bin, https://[::1]/b.bin\n"
    "A URL where the command belongs means cat, get with -o/-O/-c, info with -I.\n"
    "\n"
    "Commands:\n"
    "  info URL            length (or \"unknown\"), seekable or not, capability bits,\n"
    "                      and what the server said: final URL, status, type, ETag\n"
    "  cat URL             the resource's bytes to standard output as they arrive\n"
    "      --offset N      start at byte N (default 0)\n"
    "      --length N      at most N bytes (default: to the end)\n"
    "      -r, --range A-B bytes A to B (A- to the end); also for get\n"
    "      --block N       bytes per read (default: to a terminal or pipe 16 bytes\n"
    "                      first, doubled while reads are quick, up to 64K; to a\n"
    "                      file 64K; 1M with --classic)\n"
    "      --stream        one request for the rest of the resource, which every\n"
    "                      block continues; without it blocks are ranged requests\n"
    "      -I, --head      the info view instead\n"
    "  get URL FILE        download into FILE (- for standard output); Ctrl-C,\n"
    "                      SIGTERM or SIGHUP stop it at once and leave no\n"
    "                      partial file (unless -c)\n"
    "      -o FILE         the same as giving FILE (wget's -O FILE)\n"
    "      -O, --remote-name\n"
    "                      FILE is the last segment of the URL's path, as curl's\n"
    "                      -O; refused when it is empty or not a plain file name\n"
    "      --progress      a progress bar on standard error even when it is not\n"
    "                      a terminal (default: a bar on a terminal, otherwise a\n"
    "                      line every second; none over data on the terminal)\n"
    "      -q, --quiet     no progress\n"
    "      --limit-rate N  at most N bytes per second\n"
    "      -c, --continue, -C -, --continue-at -\n"
    "                      keep FILE.part when interrupted, and continue it next\n"
    "                      time if the resource is still the same version\n"
    "  error CODE          what an error code means, and its exit status\n"
    "  settings            the engine switch as the library read it (quillon.ini\n"
    "                      beside the library, QUILLON_OPTIONS): the engine the\n"
    "                      original fourteen functions run, or the line refused\n"
    "\n"
    "Options for info, cat and get:\n"
    "  -L, --location      follow redirects (the default), at most 5\n"
    "      --max-redirs N  follow at most N redirects; 0 refuses them\n"
    "  --connect-timeout SECONDS\n"
    "                      for one connection attempt (default 10; 2.5 works)\n"
    "  -m, --max-time SECONDS\n"
    "                      for the whole command; the tool cuts every connect and\n"
    "                      receive timeout to what is left and stops at the end\n"
    "  --timeout MS        milliseconds for one receive (default 2500)\n"
    "  -x, --proxy URL     http://[user:password@]host[:port] (port 1080 when none);\n"
    "                      \"\" for none. Without it, the environment's http_proxy,\n"
    "                      https_proxy, all_proxy, no_proxy (and Windows' settings)\n"
    "      --noproxy LIST  hosts reached without a proxy, as no_proxy lists them\n"
    "  --retry N           retries of a transient failure (default 2; 0 none)\n"
    "  -H, --header \"Name: value\"\n"
    "                      an extra request header; may be repeated\n"
    "  -u, --user USER:PASSWORD\n"
    "                      sent as Authorization: Basic, never printed\n"
    "  -A, --user-agent TEXT\n"
    "                      a User-Agent header (none is sent otherwise)\n"
    "  --cacert FILE       PEM certificates trusted besides the system's\n"
    "  -s, --silent        no progress and no failure line (the exit status tells)\n"
    "  -S, --show-error    the failure line even with -s (-sS)\n"
    "  -f, --fail          accepted: an HTTP error status always fails with 22,\n"
    "                      since the library hands over no error page\n"
    "  -v, --verbose       on standard error, what the library reports: the URL\n"
    "                      read after redirects, the last status, type and\n"
    "                      validators, the engine, and the requests, connections\n"
    "                      and body bytes counted (the tool does not see the wire)\n"
    "  --classic           only the library's original fourteen functions: numeric\n"
    "                      IPv4 http:// URLs, no redirects, HEAD then a byte-0 probe\n"
    "                      to open, and --timeout only for reads after opening\n"
    "  -4, -6, -k          refused with the reason: the library chooses the address\n"
    "                      family itself and always verifies certificates\n"
    "  --help, --version\n"
    "Counts take a K, M or G suffix (binary multiples). A password in a URL is\n"
    "shown as *** in every message.\n"
    "\n"
    "Exit status (curl's numbers where curl has one for the case):\n"
    "  0    success\n"
    "  1    any other failure: no length or ranges, the resource changed (-15)\n"
    "  2    usage error\n"
    "  3    the URL cannot be opened as written (-18, -3)\n"
    "  6    the host name does not resolve (11001, 11002, 11003)\n"
    "  7    no connection: refused (10061), unreachable (10065, 10051, ...)\n"
    "  8    an answer the library refuses (-1, -13)\n"
    "  18   the body ended early (-8)\n"
    "  22   an HTTP error status (-101 to -111)\n"
    "  23   FILE or standard output cannot be written (-6, -12)\n"
    "  28   timed out (10060), or -m passed\n"
    "  33   the position or range cannot be read (-10, -11)\n"
    "  35   TLS failed (-16) other than by the certificate\n"
    "  47   a redirect not followed: too many, https to http, or refused (-14, -1)\n"
    "  56   the connection broke while receiving (10054, other socket codes)\n"
    "  60   the server's certificate was not accepted (-16)\n"
    "  77   the --cacert file cannot be read (-16)\n"
    "  97   the proxy refused (-17)\n"
    "  130  interrupted by Ctrl-C\n";

}  // namespace

// Control runs one way: parse, answer help or version, refuse a bad command line, set the state
// shared by the whole process (silence and the deadline), then run exactly one command. That
// shared state is set before the command because the commands read it through functions such as
// deadline::Passed and are not handed it as arguments. A command returns its exit status and does
// not end the process itself, so its local objects, such as an open Source, are destroyed before
// main finishes.
int main(int argc, char** argv) {
  using namespace quillon_cli;
  // Comes before the first output, help text included, so a reader that closes the pipe early
  // makes a write fail and does not kill the process.
  console::ReportBrokenPipes();
  Options options;
  // The problem is only kept here and looked at after help and version: a command line that set
  // either flag gets its answer and no usage error, even if something else in it was wrong.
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
  // Written straight to standard error before SetSilent has run, so -s does not hide a usage
  // error. Past this point the commands take their operands as present: RunInfo, RunGet and
  // RunError read operands[0] without a check.
  if (!problem.empty()) {
    std::fprintf(stderr, "quillon: %s\nTry 'quillon --help'.\n", problem.c_str());
    return kExitUsage;
  }
  // With -s alone failure lines are silenced; with -sS, or with neither option, they are shown.
  SetSilent(options.silent && !options.showErrors);
  // Starts after parsing and just before the command, so opening, a -v probe and the transfer all
  // draw on the same time. With -m 2.5 maxTime is 2500; with 0 there is no deadline.
  deadline::Start(options.maxTime);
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
    // Takes whatever the names above did not match, "error" included, so a new command needs its
    // own branch before this one or it would run as error.
    status = RunError(options);
  }
  // RunInfo and RunError do not look at what printf returns, and stdio may still hold their text
  // at this point. So the status goes through FinishStandardOutput, and what that returns becomes
  // the exit status.
  return FinishStandardOutput(status);
}
