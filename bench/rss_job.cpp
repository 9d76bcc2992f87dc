/*
 * Measures the memory high-water mark of a download by starting this program again as a child for
 * each sample. RunRssJob rotates through the variants and calls RunChild, which executes the
 * binary with "rss-child"; RunRssChild then does the download and prints two numbers into the pipe
 * that RunChild reads. A new process is needed each time because the mark does not fall again, so
 * one download would hide the next.
 */
#include "rss_job.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "curl_client.h"
#include "plain_socket.h"
#include "quillon_client.h"

namespace bench {
namespace {

// The kernel's peak resident size of this process in KiB, or -1 when the file or its VmHWM line
// cannot be read.
long HighWaterKiB() {
  std::FILE* f = std::fopen("/proc/self/status", "r");
  if (f == nullptr) return -1;
  char line[256];
  long kib = -1;
  while (std::fgets(line, sizeof line, f) != nullptr)
    if (std::sscanf(line, "VmHWM: %ld kB", &kib) == 1) break;
  std::fclose(f);
  return kib;
}

// Runs `self rss-child ...` and reads its two numbers from a pipe.
bool RunChild(const std::string& self, const std::string& key, const std::string& url, const std::string& file,
              long* idle, long* peak) {
  int fds[2];
  if (::pipe(fds) != 0) return false;
  pid_t pid = ::fork();
  if (pid < 0) return false;
  if (pid == 0) {
    ::dup2(fds[1], 1);
    ::close(fds[0]);
    ::close(fds[1]);
    ::execl(self.c_str(), self.c_str(), "rss-child", "--variant", key.c_str(), "--url", url.c_str(), "--file",
            file.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(fds[1]);
  char text[128] = {};
  // The parent has closed its own write end by now, so a child that exits without printing ends
  // this read with 0 instead of blocking it.
  ssize_t n = ::read(fds[0], text, sizeof text - 1);
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  // Exit status 127 from a failed exec is rejected here, like any other nonzero status.
  return n > 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0 && std::sscanf(text, "%ld %ld", idle, peak) == 2;
}

}  // namespace

int RunRssChild(const Options& o) {
  // Idle means ready to work: the variant's library initialised, its handle
  // made, nothing transferred.
  std::unique_ptr<curl::Client> client;
  if (o.variant == "curl-fresh") {
    if (!curl::GlobalInit()) return 1;
    client = std::make_unique<curl::Client>(false);
  }
  // Must come after the client is made and before the download, or the setup would count as
  // growth.
  long idle = HighWaterKiB();
  bool ok = false;
  if (o.variant == "quillon") {
    ok = quillon::Download(o.url, o.file);
  } else if (o.variant == "quillon-ex") {
    ok = quillon::DownloadEx(o.url, o.file);
  } else if (client) {
    ok = client->Download(o.url, o.file);
  } else if (o.variant == "bound") {
    std::string rest = o.url.substr(o.url.find("//") + 2);
    int port = std::atoi(rest.substr(rest.find(':') + 1).c_str());
    ok = sock::Download(port, rest.substr(rest.find('/')), o.file);
  }
  long peak = HighWaterKiB();
  // An unknown variant name also ends here, since ok was never set.
  if (!ok || idle < 0 || peak < 0) return 1;
  std::printf("%ld %ld\n", idle, peak);
  return 0;
}

std::vector<RssResult> RunRssJob(const Context& ctx, const std::string& self) {
  const struct {
    const char* name;
    const char* key;
  } variants[] = {{"Quillon", "quillon"},
                  {"libcurl, fresh connections", "curl-fresh"},
                  {"plain sockets (bound)", "bound"},
                  {"QL_DownloadFileEx", "quillon-ex"}};
  const int rounds = ctx.quick ? 1 : 3;
  const std::size_t n = sizeof variants / sizeof variants[0];
  std::vector<RssResult> results(n);
  std::vector<std::vector<double>> idle(n), peak(n), growth(n);
  for (std::size_t v = 0; v < n; ++v) {
    results[v].name = variants[v].name;
    results[v].ok = true;
  }
  std::fprintf(stderr, "  peak RSS of a %s download:", SizeText(ctx.fileLarge->size()).c_str());
  for (int round = 0; round < rounds; ++round) {
    if (std::chrono::steady_clock::now() > ctx.deadline) break;
    for (std::size_t k = 0; k < n; ++k) {
      std::size_t v = (round + k) % n;
      if (!results[v].ok) continue;
      std::string file = ctx.WorkFile(std::string("rss-") + variants[v].key + ".bin");
      ::unlink(file.c_str());
      long i = 0, p = 0;
      // The sample counts only if the child succeeded and its file matches the reference.
      bool ok = RunChild(self, variants[v].key, ctx.Url(kLargeName), file, &i, &p) && ctx.fileLarge->SameAsFile(file);
      ::unlink(file.c_str());
      if (!ok) {
        // The variant sits out later rounds, but its earlier samples are still summarized.
        results[v].ok = false;
        results[v].note = "child " + std::to_string(round + 1) + " failed or its file differs";
        continue;
      }
      idle[v].push_back(static_cast<double>(i));
      peak[v].push_back(static_cast<double>(p));
      // Taken per sample, because the median of differences is not the difference of medians: idle
      // 10, 20, 30 and peak 15, 40, 36 grow by a median of 6, not 16.
      growth[v].push_back(static_cast<double>(p - i));
    }
    std::fprintf(stderr, " %d", round + 1);
  }
  std::fprintf(stderr, "\n");
  for (std::size_t v = 0; v < n; ++v) {
    results[v].idleKiB = Summarize(idle[v]);
    results[v].peakKiB = Summarize(peak[v]);
    results[v].growthKiB = Summarize(growth[v]);
  }
  return results;
}

}  // namespace bench
