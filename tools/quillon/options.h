// The command line, parsed once into plain values; every check that needs no
// server happens here, so a usage error never touches the network.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace quillon_cli {

enum class ProgressStyle { Automatic, Bar, None };

// Where get puts the resource.
enum class Target { Operand, File, RemoteName, StandardOutput };

struct Options {
  std::string command;                // info, cat, get, error, settings; empty with --help/--version
  std::vector<std::string> operands;  // what follows the command: URL, FILE, CODE
  bool help = false;
  bool version = false;

  // Common to info, cat and get.
  bool classic = false;  // only the original fourteen functions
  bool verbose = false;
  bool timeoutGiven = false;
  std::int32_t timeout = 0;         // milliseconds; 0 is the library's default
  std::int32_t connectTimeout = 0;  // milliseconds (given in seconds); 0 is the library's default
  std::int64_t maxTime = 0;         // -m: milliseconds for the whole command (given in seconds); 0: none
  std::int32_t retries = -1;        // --retry: -1 the library's default; 0 none
  bool silent = false;              // -s: no progress, and no failure line unless -S
  bool showErrors = false;          // -S: failure lines even with -s
  bool failOnHttpError = false;     // -f: accepted; an HTTP error status always fails
  std::int32_t maxRedirects = -1;   // -1: the library's default; 0: none followed
  std::string extraHeaders;         // the --header lines joined with CR LF
  std::string caFile;               // --cacert: PEM certificates trusted besides the system's
  bool proxyGiven = false;          // -x, --proxy: the proxy option ("" for none)
  std::string proxy;
  std::string noProxy;              // --noproxy: hosts reached without the proxy, as NO_PROXY

  // cat, and get with -r
  bool ranged = false;  // -r: get reads the range itself instead of downloading
  std::int64_t offset = 0;
  std::int64_t length = -1;  // -1: to the end of the resource
  std::uint32_t block = 0;   // 0: the default for the interface in use
  bool stream = false;

  // get
  ProgressStyle progress = ProgressStyle::Automatic;
  std::int64_t limitRate = 0;  // bytes per second; 0: unlimited
  bool resume = false;         // -c, -C -: continue the partial file an interrupted get left
  Target target = Target::Operand;
  std::string output;  // the file of -o, or of the FILE operand once checked
};

// Parses args (without the program name). Returns an empty text on success,
// otherwise what is wrong with the command line.
std::string ParseOptions(const std::vector<std::string>& args, Options& options);

// Reads a count such as 4096, 64K, 8M or 1G (binary multiples). False when
// the text is not a non-negative count that fits in 63 bits.
bool ParseCount(const std::string& text, std::int64_t& value);

// Reads seconds with an optional fraction, as curl takes them ("10", "2.5",
// ".25") into milliseconds, a part of one rounded up. False for anything else.
bool ParseSeconds(const std::string& text, std::int64_t& milliseconds);

// The known long option nearest to a mistyped one, or empty when none is close.
std::string NearestOption(const std::string& name);

}  // namespace quillon_cli
