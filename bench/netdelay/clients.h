// The clients compared on a delayed link, behind one interface the jobs are
// written against: Quillon (QL_OpenEx with its defaults or without
// read-ahead, and the classic QL_Open), libcurl (a new easy handle per file,
// or one kept for the whole job) and the plain-socket bound.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

namespace netdelay {

using Clock = std::chrono::steady_clock;

// What a client counted itself; -1 where it cannot say.
struct Tally {
  std::int64_t requests = 0;
  std::int64_t connections = 0;
  std::int64_t bytes = 0;
  bool known = true;
};

class Client {
 public:
  virtual ~Client() = default;
  // Starts reading one file (a source, a handle, a connection).
  virtual bool Open(const std::string& url) = 0;
  // Exactly `length` bytes at offset of the open file.
  virtual bool ReadAt(std::uint64_t offset, char* buffer, std::uint32_t length) = 0;
  // The open file's first `total` bytes, handed over in `block`-sized
  // pieces in order, until done or the deadline; *done: bytes delivered.
  virtual bool ReadInOrder(std::uint64_t total, std::uint32_t block, const char* expected, Clock::time_point deadline,
                           std::uint64_t* done) = 0;
  virtual void Close() = 0;
  // A run of blocks in order is asked for as one range (the bound knows
  // each run's length; the libraries are handed one block at a time).
  virtual bool AsksForWholeRuns() const { return false; }
  // The whole resource into file; stops at the deadline (false) with
  // *done the bytes written so far.
  virtual bool Download(const std::string& url, const std::string& file, Clock::time_point deadline,
                        std::uint64_t* done) = 0;

  Tally tally;        // summed over every operation since made
  std::string error;  // the last failure, for the results
};

enum class Kind { kQuillonEx, kQuillonExNoReadAhead, kQuillonClassic, kCurlNew, kCurlKept, kSocket };

struct Target {
  std::string host;
  std::string caFile;  // for https
};

// A client of that kind; nullptr when it cannot be made.
std::unique_ptr<Client> MakeClient(Kind kind, const Target& target);

const char* KindName(Kind kind);
const char* KindKey(Kind kind);

// Once per process.
bool InitClients();

}  // namespace netdelay
