// Command line of the benchmark program: which command, where the served
// files and the downloads live, which loopback port nginx listens on.
#pragma once

#include <string>

namespace bench {

struct Options {
  // "run" (all jobs, results as Markdown), "generate" (write the served
  // files), "profile" (one variant of one job, for perf/callgrind/strace),
  // "rss-child" (one download in a child process, for its peak memory).
  std::string command;
  std::string root;  // document root served by nginx
  std::string work;  // tmpfs folder for downloaded files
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

}  // namespace bench
