// Command line of the benchmark program: which command, where the served
// files and the downloads live, which loopback port nginx listens on.
#pragma once

#include <cstdint>
#include <string>

namespace bench {

struct Options {
  // "run" (all jobs, results as Markdown), "generate" (write the served
  // files), "profile" (one variant of one job, for perf/callgrind/strace),
  // "rss-child" (one download in a child process, for its peak memory).
  std::string command;
  std::string root;  // document root served by nginx
  // Sizes of the large file (streams, downloads) and of the file of the
  // random block reads; smaller ones make a quick run possible.
  std::uint64_t largeSize = std::uint64_t{1} << 30;
  std::uint64_t randomSize = std::uint64_t{100} << 20;
  int tlsPort = 0;     // nginx's TLS listener on loopback; 0: no TLS jobs
  std::string caFile;  // the test CA that signed nginx's certificate
  std::string work;    // tmpfs folder for downloaded files
  int port = 0;
  std::string out;         // Markdown results (run); "-" or empty for stdout
  bool quick = false;      // a few samples per job: a smoke test
  bool noVerify = false;   // profile: skip the comparison after each operation
  double timeLimit = 540;  // seconds for the whole run; later rounds are skipped
  std::string jobs;        // run: comma-separated job keys (and "rss"); empty for all
  std::string job;         // profile: job key; rss-child: unused
  std::string variant;     // profile, rss-child: variant key
  int iterations = 100;    // profile
  std::string url;         // rss-child
  std::string file;        // rss-child
};

// False with a message for an unknown option or a missing value.
bool ParseOptions(int argc, char** argv, Options* options, std::string* error);

std::string Usage();

// A byte count with an optional K, M or G suffix (binary); false if malformed.
bool ParseSize(const std::string& text, std::uint64_t* size);

}  // namespace bench
