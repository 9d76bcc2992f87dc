// Jobs measured per operation: opening, and blocks at random offsets.
#include <cstring>

#include "curl_client.h"
#include "jobs.h"
#include "plain_socket.h"
#include "quillon_client.h"

namespace bench {

// The job is returned and run later, so the callables stored in it capture copies of the URL, path
// and port rather than references to locals or to ctx.
Job MakeOpenJob(const Context& ctx) {
  Job job;
  job.key = "open";
  job.title = "open (HEAD + GET bytes=0-0)";
  job.unit = Unit::kMicroseconds;
  job.rounds = ctx.quick ? 2 : 50;
  job.perRound = ctx.quick ? 3 : 10;
  const std::string url = ctx.Url(kFile1M.name);
  const std::string path = ctx.Path(kFile1M.name);
  const int port = ctx.port;
  const auto expected = static_cast<std::int64_t>(kFile1M.size);

  // Each opener reports what it learnt; the sample checks it outside the clock.
  using Opener = std::function<bool(std::int64_t*, bool*)>;
  // Captures by reference, which is fine only because it is called before this function returns;
  // the check and sample it builds hold their own copies.
  auto variant = [&](std::string name, std::string key, Opener open) {
    Variant v;
    v.name = std::move(name);
    v.key = std::move(key);
    // Tests in order and reports the first thing wrong: the open itself, then the length, then
    // whether the source is seekable.
    v.check = [open, expected](std::string* why) {
      std::int64_t length = 0;
      bool seekable = false;
      if (!open(&length, &seekable))
        *why = "open failed";
      else if (length != expected)
        *why = "wrong length " + std::to_string(length);
      else if (!seekable)
        *why = "not seekable";
      else
        return true;
      return false;
    };
    // The sample index is ignored because every open is the same. A wrong length or an unseekable
    // source turns the time into -1, and that comparison happens after Timed has returned.
    v.sample = [open, expected](std::size_t) {
      std::int64_t length = 0;
      bool seekable = false;
      double s = Timed([&] { return open(&length, &seekable); });
      return length == expected && seekable ? s : -1;
    };
    return v;
  };

  // Shared pointers let check and sample, and every copy of them, use one client. That matters for
  // the keep-alive variant, whose connection can only be reused if the client survives from sample
  // to sample.
  auto fresh = std::make_shared<curl::Client>(false);
  auto keepAlive = std::make_shared<curl::Client>(true);
  job.variants.push_back(
      variant("Quillon", "quillon", [url](std::int64_t* l, bool* s) { return quillon::Open(url, l, s); }));
  job.variants.push_back(variant("libcurl, fresh connections", "curl-fresh",
                                 [fresh, url](std::int64_t* l, bool* s) { return fresh->Open(url, l, s); }));
  job.variants.push_back(variant("libcurl, keep-alive", "curl-keepalive",
                                 [keepAlive, url](std::int64_t* l, bool* s) { return keepAlive->Open(url, l, s); }));
  job.variants.push_back(variant("plain sockets (bound)", "bound",
                                 [port, path](std::int64_t* l, bool* s) { return sock::Open(port, path, l, s); }));
  return job;
}

Job MakeBlockJob(const Context& ctx, std::uint32_t blockSize) {
  Job job;
  // Any size other than 4096 gets the 64 KiB key and title, so callers should pass only 4096 or
  // 65536.
  job.key = blockSize == 4096 ? "block4k" : "block64k";
  job.title =
      (blockSize == 4096 ? std::string("4 KiB") : std::string("64 KiB")) + " block at a random offset (toEnd = 0)";
  job.unit = Unit::kMicroseconds;
  job.rounds = ctx.quick ? 2 : 50;
  job.perRound = ctx.quick ? 3 : 10;
  // A borrowed pointer that the callables keep, so the mapped file must outlive the job.
  const Reference* file = ctx.fileLarge;
  const std::string url = ctx.Url(kLargeName);
  const std::string path = ctx.Path(kLargeName);
  const int port = ctx.port;
  // All variants read into this one buffer, so their checks and samples must not run at the same
  // time.
  auto buffer = AlignedBuffer(blockSize);

  using Reader = std::function<bool(std::uint64_t offset, char* buffer)>;
  auto variant = [&](std::string name, std::string key, Reader read) {
    Variant v;
    v.name = std::move(name);
    v.key = std::move(key);
    // Far from the sampled offsets' sequence, and both ends of the file.
    v.check = [read, buffer, file, blockSize](std::string* why) {
      // The middle offset is the last whole block: a file of 1048576 bytes with 4096-byte blocks
      // gives 1044480. The subtraction is unsigned, so the file must hold at least one block.
      for (std::uint64_t offset :
           {std::uint64_t{0}, file->size() - blockSize, RandomOffset(1u << 30, file->size(), blockSize)}) {
        // Clears what an earlier read left behind; otherwise a read that reports success without
        // filling the buffer could pass on old bytes.
        std::memset(buffer.get(), 0, blockSize);
        if (!read(offset, buffer.get())) {
          *why = "read at " + std::to_string(offset) + " failed";
          return false;
        }
        if (!file->Same(buffer.get(), blockSize, offset)) {
          *why = "wrong bytes at " + std::to_string(offset);
          return false;
        }
      }
      return true;
    };
    v.sample = [read, buffer, file, blockSize, verify = ctx.verify](std::size_t i) {
      // The offset comes from the sample index, not from the variant, and is worked out before the
      // clock starts.
      std::uint64_t offset = RandomOffset(i, file->size(), blockSize);
      double s = Timed([&] { return read(offset, buffer.get()); });
      // Compares after timing. With verify off the time is returned without looking at the bytes;
      // with it on, a mismatch yields -1.
      return !verify || file->Same(buffer.get(), blockSize, offset) ? s : -1;
    };
    return v;
  };

  // One source serves all of this variant's reads, so creating it is not part of any block's time.
  auto source = std::make_shared<quillon::Source>(url);
  auto fresh = std::make_shared<curl::Client>(false);
  auto keepAlive = std::make_shared<curl::Client>(true);
  // ok() is asked on each read, so a source that failed to open shows up as a failed read in the
  // check.
  job.variants.push_back(variant("Quillon", "quillon", [source, blockSize](std::uint64_t o, char* b) {
    return source->ok() && source->ReadAt(o, b, blockSize, 0);
  }));
  job.variants.push_back(
      variant("libcurl, fresh connections", "curl-fresh",
              [fresh, url, blockSize](std::uint64_t o, char* b) { return fresh->ReadBlock(url, o, b, blockSize); }));
  job.variants.push_back(variant(
      "libcurl, keep-alive", "curl-keepalive",
      [keepAlive, url, blockSize](std::uint64_t o, char* b) { return keepAlive->ReadBlock(url, o, b, blockSize); }));
  // No client object is held here: each call gets only the port and path, unlike the libcurl
  // variants above.
  job.variants.push_back(variant("plain sockets (bound)", "bound", [port, path, blockSize](std::uint64_t o, char* b) {
    return sock::ReadBlock(port, path, o, b, blockSize);
  }));
  return job;
}

}  // namespace bench
