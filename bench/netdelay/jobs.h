// The jobs of the delayed-link bench: what one sample does, which clients
// do it, and the least number of round trips any client needs for it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "clients.h"

namespace netdelay {

// The served files and the sizes the jobs use.
struct Workload {
  std::string bigPath = "/big.bin";  // random reads, reads in order, download
  std::string openPath = "/1m.bin";  // open + first 4 KiB
  std::string filePrefix = "/f";     // f00.bin, f01.bin, ...: the files job
  std::vector<char> big;             // the served bytes, to check against
  std::vector<char> open;
  std::vector<std::vector<char>> files;
  int randomReads = 200;
  std::uint64_t inOrderBytes = 64ull << 20;
  int runs = 25;     // of 2 to 8 blocks
  std::string work;  // where downloads go
};

// What one sample did: false on a failure; *share is the part of the work
// done before the sample's deadline (1 when it finished).
struct Outcome {
  bool ok = false;
  double share = 1;
};

struct JobSpec {
  std::string key;
  std::string title;
  std::vector<Kind> kinds;  // the clients; QL_Open is left out over https
  // The least round trips over a link for the job, from a connection not
  // yet made; 0 where the bound is the plain socket's one GET instead.
  double boundRtt(bool https) const;
  std::string boundText(bool https) const;
  // One timed sample. tag goes into every URL's query, so nginx's access log
  // can be counted per client.
  Outcome Run(Client* client, const Workload& load, const std::string& base, const std::string& tag,
              Clock::time_point deadline) const;

  int units = 0;   // reads, runs or files: filled by Jobs()
  int blocks = 0;  // runs job: the blocks of all runs together
};

std::vector<JobSpec> Jobs(const Workload& load);

}  // namespace netdelay
