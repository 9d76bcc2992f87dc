/*
 * Turns a job key into work on a Client, and builds the list of jobs with the clients that do
 * them. Run branches on the key, draws positions from a generator seeded alike each time, checks
 * the bytes against those in Workload and reports success and the share done. Jobs fills in the
 * units that Run and boundRtt count with, so a JobSpec should come from that list, and a new key
 * has to be known to all three.
 */
#include "jobs.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

namespace netdelay {
namespace {

// Both the size of a read and the alignment of random offsets; the job titles spell it out as 4
// KiB.
constexpr std::uint32_t kBlock = 4096;

// The same pseudo-random sequence for every client and every run.
struct XorShift {
  // Must start nonzero: from zero, the shifts and XORs give zero for ever.
  std::uint64_t state;
  std::uint64_t Next() {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
  }
};

// Picks an aligned start with room for `blocks` blocks. A 1 MiB file has 256 blocks, so for a run
// of 8 there are 248 slots, 0 to 247, and the last run ends at block 254. The file must hold more
// than `blocks` blocks, or the modulus would be zero or the subtraction would wrap.
std::uint64_t BlockOffset(XorShift* random, std::uint64_t size, int blocks) {
  std::uint64_t slots = size / kBlock - static_cast<std::uint64_t>(blocks);
  return (random->Next() % slots) * kBlock;
}

// expected is the whole file, indexed by the same offset, and has to reach offset + length. A
// failed read keeps the client's own error; only a mismatch is described here.
bool ReadChecked(Client* client, std::uint64_t offset, const std::vector<char>& expected,
                 std::uint32_t length = kBlock) {
  std::vector<char> buffer(length);
  if (!client->ReadAt(offset, buffer.data(), length)) return false;
  if (std::memcmp(buffer.data(), expected.data() + offset, length) != 0) {
    client->error = "wrong bytes at " + std::to_string(offset);
    return false;
  }
  return true;
}

// A file that cannot be opened reads as empty, and so differs from any expected content that is
// not empty.
bool SameFile(const std::string& path, const std::vector<char>& expected) {
  std::ifstream in(path, std::ios::binary);
  std::vector<char> got((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return got == expected;
}

}  // namespace

double JobSpec::boundRtt(bool https) const {
  double open = https ? 3 : 2;  // TCP, TLS 1.3, the first GET
  if (key == "open4k") return open;
  if (key == "random" || key == "runs") return units + open;
  // open already holds the first file's GET, hence the minus one: 30 files over http give 30 + 2 -
  // 1 = 31, one connect and 30 GETs.
  if (key == "files") return units + open - 1;  // one connection, one GET per file
  return 0;
}

std::string JobSpec::boundText(bool https) const {
  // 0 is returned as a literal for jobs without a round-trip bound, so the exact comparison holds.
  if (boundRtt(https) == 0) return "the plain socket's one GET";
  return std::to_string(static_cast<int>(boundRtt(https))) + " RTT";
}

// The first failure clears out.ok, which ends the loops. In the branches that open a file, Close
// runs after a failure too, so that a handle's counters still reach the tally.
Outcome JobSpec::Run(Client* client, const Workload& load, const std::string& base, const std::string& tag,
                     Clock::time_point deadline) const {
  Outcome out;
  std::string query = "?nd=" + tag;
  std::string big = base + load.bigPath + query;
  // Starting from the same seed in each call gives all clients the same places, and matches the
  // replay in Jobs().
  XorShift random{0x9e3779b97f4a7c15ull};
  if (key == "open4k") {
    out.ok = client->Open(base + load.openPath + query) && ReadChecked(client, 0, load.open);
    client->Close();
  } else if (key == "random") {
    out.ok = client->Open(big);
    int done = 0;
    // Reaching the deadline leaves ok true with a share below 1. done also counts a read that
    // failed, but Main ignores the share then.
    for (; out.ok && done < units && Clock::now() < deadline; ++done)
      out.ok = ReadChecked(client, BlockOffset(&random, load.big.size(), 1), load.big);
    client->Close();
    out.share = static_cast<double>(done) / units;
  } else if (key == "runs") {
    out.ok = client->Open(big);
    int done = 0;
    for (; out.ok && done < units && Clock::now() < deadline; ++done) {
      // The remainder is 0 to 6, so a run has 2 to 8 blocks. The length is drawn before the
      // offset, and Jobs() has to draw in the same order.
      int length = 2 + static_cast<int>(random.Next() % 7);
      std::uint64_t at = BlockOffset(&random, load.big.size(), length);
      // A run of 5 blocks is one read of 20480 bytes here, and five reads of 4096 in the loop
      // below.
      if (client->AsksForWholeRuns()) {
        out.ok = ReadChecked(client, at, load.big, static_cast<std::uint32_t>(length) * kBlock);
        continue;
      }
      for (int b = 0; out.ok && b < length; ++b) out.ok = ReadChecked(client, at + b * kBlock, load.big);
    }
    client->Close();
    out.share = static_cast<double>(done) / units;
  } else if (key == "inorder") {
    std::uint64_t total = std::min<std::uint64_t>(load.inOrderBytes, load.big.size());
    std::uint64_t done = 0;
    out.ok = client->Open(big) && client->ReadInOrder(total, kBlock, load.big.data(), deadline, &done);
    client->Close();
    out.share = static_cast<double>(done) / total;
    if (!out.ok && done > 0 && client->error.empty()) out.ok = true;  // stopped at the deadline
  } else if (key == "files") {
    int done = 0;
    for (out.ok = true; out.ok && done < units && Clock::now() < deadline; ++done) {
      char name[16];
      // Builds the same names that Main loaded the files by, so index `done` finds the matching
      // bytes; units must not exceed the number of files.
      std::snprintf(name, sizeof name, "%02d.bin", done);
      out.ok = client->Open(base + load.filePrefix + name + query) && ReadChecked(client, 0, load.files[done]);
      client->Close();
    }
    out.share = static_cast<double>(done) / units;
  } else if (key == "download") {
    std::string file = load.work + "/download-" + tag;
    // Removes what an earlier sample may have left, so the comparison cannot pass on old bytes.
    std::remove(file.c_str());
    std::uint64_t done = 0;
    out.ok = client->Download(big, file, deadline, &done);
    if (out.ok) {
      if (!SameFile(file, load.big)) {
        client->error = "the downloaded file differs from the served one";
        out.ok = false;
      }
    } else if (done > 0 && client->error.empty()) {
      out.ok = true;  // stopped at the deadline
      out.share = static_cast<double>(done) / load.big.size();
    }
    std::remove(file.c_str());
  }
  return out;
}

// Titles, units and block counts are worked out from load here, so the files must be loaded and
// the sizes settled before the call.
std::vector<JobSpec> Jobs(const Workload& load) {
  using K = Kind;
  std::vector<JobSpec> jobs;
  const std::vector<Kind> quillon = {K::kQuillonEx, K::kQuillonExNoReadAhead, K::kQuillonClassic};
  // Puts the three Quillon kinds before the others; this order is also the order of the table
  // rows.
  auto with = [&](std::vector<Kind> extra) {
    std::vector<Kind> all = quillon;
    all.insert(all.end(), extra.begin(), extra.end());
    return all;
  };
  jobs.push_back({"open4k", "open + first 4 KiB + close (1 MiB file)", with({K::kCurlNew, K::kCurlKept, K::kSocket})});
  jobs.push_back({"random", std::to_string(load.randomReads) + " random 4 KiB reads on one source",
                  with({K::kCurlNew, K::kCurlKept})});
  jobs.back().units = load.randomReads;
  jobs.push_back({"inorder",
                  "4 KiB reads in order through " +
                      std::to_string(std::min<std::uint64_t>(load.inOrderBytes, load.big.size()) >> 20) + " MiB",
                  with({K::kCurlNew, K::kSocket})});
  jobs.push_back({"runs", std::to_string(load.runs) + " runs of 2-8 blocks in order at random places",
                  with({K::kCurlNew, K::kSocket})});
  jobs.back().units = load.runs;
  XorShift random{0x9e3779b97f4a7c15ull};
  for (int r = 0; r < load.runs; ++r) {
    int length = 2 + static_cast<int>(random.Next() % 7);
    // The offset is thrown away, but drawing it moves the generator on as Run does. Without this
    // call the lengths counted here would not be those that are read.
    BlockOffset(&random, load.big.size(), length);
    jobs.back().blocks += length;
  }
  jobs.push_back({"files", std::to_string(load.files.size()) + " files opened one after another (open + 4 KiB + close)",
                  with({K::kCurlNew, K::kCurlKept, K::kSocket})});
  jobs.back().units = static_cast<int>(load.files.size());
  // units stays 0, as Run does not divide by it for this job and the bound is the socket's GET.
  jobs.push_back({"download",
                  "download of " + std::to_string(load.big.size() >> 20) + " MiB",
                  {K::kQuillonEx, K::kQuillonClassic, K::kCurlNew, K::kSocket}});
  return jobs;
}

}  // namespace netdelay
