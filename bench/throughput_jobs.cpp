// Jobs measured in bytes per second, plus the small downloads: sequential
// streaming reads and downloads into tmpfs.
#include <cstring>

#include "curl_client.h"
#include "jobs.h"
#include "plain_socket.h"
#include "quillon_client.h"

namespace bench {
namespace {

// Quillon's sequential reads: QL_ReadURL with toEnd = 1 until the end. The
// open before them is not timed: it is the open job's.
bool QuillonStream(const std::string& url, std::uint64_t length, char* buffer, std::uint32_t block,
                   const sock::BlockSink& sink, double* seconds) {
  // Declared outside the timed part, so its destruction is not timed either.
  quillon::Source source(url);
  if (!source.ok()) return false;
  *seconds = Timed([&] {
    for (std::uint64_t done = 0; done < length;) {
      std::uint32_t count = 0;
      // A read of no bytes before length is reached is a failure; without this test the loop would
      // not end.
      if (!source.Read(buffer, block, &count, 1) || count == 0) return false;
      if (sink && !sink(buffer, count, done)) return false;
      done += count;
    }
    return true;
  });
  // A negative time stands for a failed read or a block the sink refused.
  return *seconds >= 0;
}

}  // namespace

// Builds the job that reads the large file in order, block by block, with four clients. Any
// blockSize other than 4096 is labelled 64 KiB in key and title, so pass 4096 or 65536.
Job MakeStreamJob(const Context& ctx, std::uint32_t blockSize) {
  Job job;
  job.key = blockSize == 4096 ? "stream4k" : "stream64k";
  job.title = std::string("sequential ") + (blockSize == 4096 ? "4 KiB" : "64 KiB") + " reads of " +
              SizeText(ctx.fileLarge->size()) + " (toEnd = 1)";
  job.unit = Unit::kMegabytesPerSecond;
  job.bytesPerSample = static_cast<double>(ctx.fileLarge->size());
  job.rounds = ctx.quick ? 1 : 9;
  job.perRound = 1;
  // The variants keep this pointer, so the reference must outlive the job.
  const Reference* file = ctx.fileLarge;
  const std::string url = ctx.Url(kLargeName);
  const std::string path = ctx.Path(kLargeName);
  const int port = ctx.port;
  const std::uint64_t length = ctx.fileLarge->size();
  // All variants read into this one buffer, so they must run one at a time.
  auto buffer = AlignedBuffer(blockSize);

  // A streamer returns the seconds of the reads, or -1.
  using Streamer = std::function<double(const sock::BlockSink&)>;
  // Wraps a streamer as a Variant. The check streams the file once with a comparing sink, and the
  // samples stream it without one. The inner lambdas capture by value because they run after this
  // function has returned.
  auto variant = [&](std::string name, std::string key, Streamer stream) {
    Variant v;
    v.name = std::move(name);
    v.key = std::move(key);
    v.check = [stream, file, blockSize](std::string* why) {
      std::uint64_t next = 0;
      sock::BlockSink verify = [&](const char* data, std::uint32_t size, std::uint64_t offset) {
        // Blocks must arrive in order, each full except the last, and match the file. A 10000-byte
        // file in 4096-byte blocks ends with 1808 bytes at offset 8192, which passes because 8192
        // + 1808 is the file's size.
        bool ok =
            offset == next && (size == blockSize || offset + size == file->size()) && file->Same(data, size, offset);
        // Moved on even after a mismatch, which is why the message says "at or before".
        next = offset + size;
        return ok;
      };
      // The second test catches a stream that reports success but stopped short of the end.
      if (stream(verify) >= 0 && next == file->size()) return true;
      *why = "stream differs from the file at or before byte " + std::to_string(next);
      return false;
    };
    // The empty sink keeps the comparison out of the measured time.
    v.sample = [stream](std::size_t) { return stream(sock::BlockSink()); };
    return v;
  };

  // Shared pointers keep the clients alive inside the copied lambdas, and the same client serves
  // the check and every sample of its variant.
  auto fresh = std::make_shared<curl::Client>(false);
  auto keepAlive = std::make_shared<curl::Client>(true);
  job.variants.push_back(variant("Quillon", "quillon", [=](const sock::BlockSink& sink) {
    double s = -1;
    return QuillonStream(url, length, buffer.get(), blockSize, sink, &s) ? s : -1;
  }));
  job.variants.push_back(variant("libcurl, fresh connections", "curl-fresh", [=](const sock::BlockSink& sink) {
    return Timed([&] { return fresh->Stream(url, length, buffer.get(), blockSize, sink); });
  }));
  job.variants.push_back(variant("libcurl, keep-alive", "curl-keepalive", [=](const sock::BlockSink& sink) {
    return Timed([&] { return keepAlive->Stream(url, length, buffer.get(), blockSize, sink); });
  }));
  job.variants.push_back(variant("plain sockets (bound)", "bound", [=](const sock::BlockSink& sink) {
    return Timed([&] { return sock::Stream(port, path, length, buffer.get(), blockSize, sink); });
  }));
  return job;
}

// Builds the job that downloads one served file with four clients. Files larger than kFile1M are
// reported in megabytes per second, the others in microseconds per download. The address of
// reference is kept, so it must outlive the job.
Job MakeDownloadJob(const Context& ctx, const std::string& key, const ServedFile& served, const Reference& reference) {
  const bool large = served.size > kFile1M.size;
  Job job;
  job.key = key;
  job.title = "download of " + SizeText(served.size) + " into tmpfs";
  job.unit = large ? Unit::kMegabytesPerSecond : Unit::kMicroseconds;
  job.bytesPerSample = static_cast<double>(served.size);
  // Small files get more samples: 50 rounds of 10 make 500 for the 4 KiB file, 40 of 5 make 200
  // for others up to kFile1M, and larger ones get 15 of 1.
  job.rounds = ctx.quick ? 1 : large ? 15 : served.size == kFile4K.size ? 50 : 40;
  job.perRound = ctx.quick ? 2 : large ? 1 : served.size == kFile4K.size ? 10 : 5;
  const std::string url = ctx.Url(served.name);
  const std::string path = ctx.Path(served.name);
  const int port = ctx.port;
  const Reference* file = &reference;

  // Here key is the variant's and hides the job's. With the served name it forms the work file's
  // name, so no two variants write to the same target.
  auto variant = [&](std::string name, const std::string& key, Downloader download) {
    return DownloadVariant(std::move(name), key, ctx.WorkFile("download-" + key + "-" + served.name), file,
                           ctx.verify, std::move(download));
  };

  auto fresh = std::make_shared<curl::Client>(false);
  auto keepAlive = std::make_shared<curl::Client>(true);
  job.variants.push_back(
      variant("Quillon", "quillon", [url](const std::string& t) { return quillon::Download(url, t); }));
  job.variants.push_back(variant("libcurl, fresh connections", "curl-fresh",
                                 [fresh, url](const std::string& t) { return fresh->Download(url, t); }));
  job.variants.push_back(variant("libcurl, keep-alive", "curl-keepalive",
                                 [keepAlive, url](const std::string& t) { return keepAlive->Download(url, t); }));
  job.variants.push_back(variant("plain sockets (bound)", "bound",
                                 [port, path](const std::string& t) { return sock::Download(port, path, t); }));
  return job;
}

}  // namespace bench
