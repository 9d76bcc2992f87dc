// Helpers the jobs share: host buffers, the random offsets of blocks,
// counting an operation at the server, and the download variants.
#include <unistd.h>

#include <cstdlib>

#include "jobs.h"
#include "plain_socket.h"

namespace bench {

std::shared_ptr<char> AlignedBuffer(std::size_t size) {
  return std::shared_ptr<char>(static_cast<char*>(std::aligned_alloc(4096, size)), &std::free);
}

std::uint64_t RandomOffset(std::size_t index, std::uint64_t fileSize, std::uint32_t blockSize) {
  // splitmix64 of the index: reproducible, and independent of sampling order.
  std::uint64_t z = (index + 1) * 0x9E3779B97F4A7C15ull;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  z ^= z >> 31;
  return z % (fileSize - blockSize + 1);
}

bool CountAtServer(const Context& ctx, const std::function<bool(Counters*)>& op, Counters* counters) {
  std::int64_t connections0 = 0, requests0 = 0, connections1 = 0, requests1 = 0;
  bool before = sock::ServerTotals(ctx.port, Context::kStatusPath, &connections0, &requests0);
  if (!op(counters)) return false;
  // The second status request and its connection are in the second totals.
  if (before && sock::ServerTotals(ctx.port, Context::kStatusPath, &connections1, &requests1)) {
    counters->serverConnections = connections1 - connections0 - 1;
    counters->serverRequests = requests1 - requests0 - 1;
  }
  return true;
}

Variant DownloadVariant(std::string name, std::string key, const std::string& target, const Reference* file,
                        bool verify, Downloader download) {
  Variant v;
  v.name = std::move(name);
  v.key = std::move(key);
  v.check = [download, target, file](std::string* why) {
    ::unlink(target.c_str());
    bool ok = download(target) && file->SameAsFile(target);
    ::unlink(target.c_str());
    if (!ok) *why = "downloaded file differs";
    return ok;
  };
  v.sample = [download, target, file, verify](std::size_t) {
    ::unlink(target.c_str());
    double s = Timed([&] { return download(target); });
    bool same = !verify || file->SameAsFile(target);
    ::unlink(target.c_str());
    return same ? s : -1;
  };
  return v;
}

}  // namespace bench
