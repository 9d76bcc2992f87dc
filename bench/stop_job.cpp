// How soon a download ends once its host wants it to stop, in the three
// waits a host cannot otherwise cut short: a connect that is never answered,
// a receive the server never answers, a TLS handshake the server never
// answers. One sample: the host decides to stop 50 to 99 ms into the download
// (its progress function answers nonzero from then on), and the time from
// that decision to QL_DownloadFileEx's return is measured: the wait for the
// next poll plus the teardown.
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "jobs.h"
#include "quillon.h"

namespace bench {
namespace {

using Clock = std::chrono::steady_clock;

// A loopback listener that never accepts. With filled set, its backlog is
// filled by connections of its own, so a further connect stays under way.
class Listener {
 public:
  explicit Listener(bool filled) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof at;
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&at), &length) != 0 || ::listen(fd_, filled ? 0 : 64) != 0)
      return;
    port_ = ntohs(at.sin_port);
    // Linux takes backlog + 1 connections before it drops SYNs.
    for (int i = 0; filled && i < 4; ++i) {
      int filler = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
      ::connect(filler, reinterpret_cast<sockaddr*>(&at), sizeof at);
      fillers_.push_back(filler);
    }
  }
  ~Listener() {
    for (int f : fillers_) ::close(f);
    if (fd_ >= 0) ::close(fd_);
  }
  int port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
  std::vector<int> fillers_;
};

struct StopAt {
  Clock::time_point when;
};

std::int32_t QL_CALL AnswerStopFromThen(std::int64_t, std::int64_t, void* context) {
  return Clock::now() >= static_cast<StopAt*>(context)->when ? 1 : 0;
}

// Seconds from the decision to stop to the return, or -1 when the download
// did not end as stopped.
// The decision falls at a different moment of the library's polling pace
// from sample to sample (index), so the median is not that of one phase.
double TimeOneStop(const std::string& url, const std::string& target, std::size_t index) {
  QL_OpenParams params = {};
  QL_OpenOptions options = {};
  options.size = sizeof options;
  options.flags = QL_OPEN_NO_RETRIES;
  options.connectTimeout = 10000;
  options.receiveTimeout = 10000;
  StopAt stop{Clock::now() + std::chrono::milliseconds(50 + static_cast<int>(index * 7 % 50))};
  std::u16string wideUrl(url.begin(), url.end());
  std::u16string wideTarget(target.begin(), target.end());
  std::int32_t result =
      QL_DownloadFileEx(&params, reinterpret_cast<const QL_WCHAR*>(wideUrl.c_str()),
                        reinterpret_cast<const QL_WCHAR*>(wideTarget.c_str()), &options, AnswerStopFromThen, &stop);
  const double seconds = std::chrono::duration<double>(Clock::now() - stop.when).count();
  if (result != 0 || QL_GetLastError(nullptr) != QL_ERR_CANCELLED) return -1;
  return seconds;
}

Variant StopVariant(const std::string& name, const std::string& key, const std::string& scheme, bool filled,
                    const std::string& target) {
  auto listener = std::make_shared<Listener>(filled);
  const std::string url = scheme + "://127.0.0.1:" + std::to_string(listener->port()) + "/stop";
  Variant v;
  v.name = name;
  v.key = key;
  v.check = [listener, url, target](std::string* why) {
    if (listener->port() == 0) {
      *why = "no listener";
      return false;
    }
    if (TimeOneStop(url, target, 0) < 0) {
      *why = "the download did not end with -5";
      return false;
    }
    return true;
  };
  v.sample = [listener, url, target](std::size_t index) { return TimeOneStop(url, target, index); };
  return v;
}

}  // namespace

Job MakeStopJob(const Context& ctx) {
  Job job;
  job.key = "stop";
  job.title = "a download stopped by its host while it waits, extended";
  job.unit = Unit::kMicroseconds;
  job.rounds = ctx.quick ? 1 : 2;
  job.perRound = ctx.quick ? 2 : 10;
  const std::string target = ctx.WorkFile("stop.bin");
  job.variants.push_back(StopVariant("stop while connecting", "connect", "http", true, target));
  job.variants.push_back(StopVariant("stop while a receive waits", "receive", "http", false, target));
  job.variants.push_back(StopVariant("stop while a TLS handshake waits", "tls-handshake", "https", false, target));
  return job;
}

}  // namespace bench
