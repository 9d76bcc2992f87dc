// The side-by-side jobs. Each builder returns a job whose variants are, in
// order: Quillon, libcurl with fresh connections, libcurl keep-alive, and
// the plain-socket bound (the registry job: Quillon at three registry sizes).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "context.h"
#include "job.h"

namespace bench {

enum VariantIndex { kQuillon = 0, kCurlFresh = 1, kCurlKeepAlive = 2, kBound = 3 };

Job MakeOpenJob(const Context& ctx);
// Blocks of blockSize bytes at random offsets of the large file, toEnd = 0.
Job MakeBlockJob(const Context& ctx, std::uint32_t blockSize);
// The whole large file read in order in blocks of blockSize, toEnd = 1.
Job MakeStreamJob(const Context& ctx, std::uint32_t blockSize);
// The whole file downloaded into a tmpfs file.
Job MakeDownloadJob(const Context& ctx, const std::string& key, const ServedFile& file, const Reference& reference);
// QL_Open of a new URL with 1, 100 and 1,000 other sources open.
Job MakeRegistryJob(const Context& ctx);

// The extended interface. QL_OpenEx and the first 4 KiB read against
// QL_Open and the same read (then libcurl, keep-alive, the bound).
Job MakeOpenReadJob(const Context& ctx);
// QL_DownloadFileEx of the 4 KiB file against QL_DownloadFile, libcurl's
// one GET (fresh, then keep-alive) and the bound's one GET.
Job MakeDownloadExJob(const Context& ctx);
// QL_OpenEx of the 1 MiB file directly and through nginx's 302 to it.
Job MakeRedirectJob(const Context& ctx);
// QL_DownloadFileEx stopped by its host while it connects, while a receive
// waits and while a TLS handshake waits: the time from the host's decision
// to the return (the variants are the three waits).
Job MakeStopJob(const Context& ctx);

// Persistent connections, read-ahead, downloads and TLS. What one of these
// jobs reads: a served file, at a URL (http or https), and the CA file to
// trust for https (empty for http).
struct Target {
  std::string url;
  const Reference* file = nullptr;
  std::string caFile;
  bool tls = false;
};

// 4 KiB blocks at random offsets: QL_ReadURLEx (toEnd = 0) on one
// QL_OpenEx source against one libcurl handle kept alive (CURLOPT_RANGE).
Job MakeKeptAliveBlockJob(const Context& ctx, const std::string& key, const Target& target);
// 4 KiB blocks in order (QL_ReadURL, toEnd = 0) through the large file,
// against one streaming read: Quillon's (toEnd = 1, 1 MiB blocks) and
// libcurl's one GET.
Job MakeInOrderJob(const Context& ctx);
// Random reads with read-ahead on: single 4 KiB blocks, and short runs of
// blocks in order, each run at a random offset (Quillon alone).
Job MakeReadAheadJob(const Context& ctx);
// QL_DownloadFileEx against libcurl with a new handle per download and
// with one handle reused; unit MB/s for the large file, µs otherwise.
Job MakeDownloadAgainstCurlJob(const Context& ctx, const std::string& key, const Target& target);
// A fresh source, open + first 4 KiB read + close, over TLS, against
// libcurl with a new handle each time.
Job MakeFreshTlsReadJob(const Context& ctx);

// Runs op once with nginx's totals read before and after it, and fills in
// the requests and connections nginx saw for it (left -1 when the status
// page cannot be read); op fills in what the client counted, if it can.
bool CountAtServer(const Context& ctx, const std::function<bool(Counters*)>& op, Counters* counters);

// A variant that downloads file into target, a name in the work directory
// that no other variant writes (nobody pays inside the clock for truncating
// another's pages): its check compares the result with the file, its
// samples are timed downloads compared after the clock when verify is set.
// The target is removed before and after each download.
using Downloader = std::function<bool(const std::string& target)>;
Variant DownloadVariant(std::string name, std::string key, const std::string& target, const Reference* file,
                        bool verify, Downloader download);

// A page-aligned buffer, as a host reading at speed would give.
std::shared_ptr<char> AlignedBuffer(std::size_t size);

// The offset of the index-th random block: the same sequence for every
// variant, any index.
std::uint64_t RandomOffset(std::size_t index, std::uint64_t fileSize, std::uint32_t blockSize);

}  // namespace bench
