// Jobs of persistent connections and read-ahead: random blocks on one
// source, blocks in order through the large file, random reads with
// read-ahead on, and downloads, each against libcurl. Every variant keeps
// the sum of what its client counted over its timed samples, read outside
// the clock.
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "curl_client.h"
#include "jobs.h"
#include "plain_socket.h"
#include "quillon_client.h"
#include "tls_socket.h"

namespace bench {
namespace {

constexpr std::uint32_t kBlock = 4096;
// The host blocks of one streaming read.
constexpr std::uint32_t kStreamBlock = 1u << 20;

using Sum = std::shared_ptr<Counters>;
// Shared so that a variant's sample and tally closures work on one object even when the Variant is
// copied or moved. It starts from zeros because the Counters defaults of -1 would throw the sums
// off.
Sum NewSum() { return std::make_shared<Counters>(ZeroCounters()); }

// Reads the source's running totals. A sample takes them before and after its read and subtracts,
// which leaves the cost of that read, including whatever else the source fetched meanwhile.
Counters Totals(QL_HANDLE source) {
  Counters c = ZeroCounters();
  quillon::Count(source, &c);
  return c;
}

// Why a Quillon source is not there, for the results.
std::string OpenFailure(const quillon::Source& source) {
  return "not measurable yet: QL_OpenEx fails with " + quillon::Describe(source.openError());
}

// Blocks at both ends of the file and one off the sampled sequence.
bool CheckBlocks(const Reference* file, char* buffer, const std::function<bool(std::uint64_t, char*)>& read,
                 std::string* why) {
  // For a 1 MiB file these are 0, 1044480 and the offset drawn for index 2^30. The file must hold
  // at least one block, or size - kBlock wraps.
  for (std::uint64_t offset : {std::uint64_t{0}, file->size() - kBlock, RandomOffset(1u << 30, file->size(), kBlock)}) {
    std::memset(buffer, 0, kBlock);
    if (!read(offset, buffer)) {
      *why = "read at " + std::to_string(offset) + " failed";
      return false;
    }
    if (!file->Same(buffer, kBlock, offset)) {
      *why = "wrong bytes at " + std::to_string(offset);
      return false;
    }
  }
  return true;
}

// The offset and the number of blocks of the index-th run of the read-ahead
// job: 2 to 8 blocks in order from a random offset.
std::uint32_t RunLength(std::size_t index) {
  // A blockSize of 0 makes RandomOffset return 0 to 1048576; the remainder by 7 is 0 to 6, so the
  // run has 2 to 8 blocks. A draw of 20 gives 20 % 7 = 6 and a run of 8. The shifted index keeps a
  // sample's length from coming from the same draw as its offset.
  return 2 + static_cast<std::uint32_t>(RandomOffset(index + 7777, 1u << 20, 0) % 7);
}

}  // namespace

// Builds three variants that each keep one client across samples: Quillon, libcurl, and a bound on
// plain sockets or OpenSSL. Sample i reads the same offset in all of them, since RandomOffset
// depends on the index and sizes alone. They share one buffer, so they must run one at a time.
Job MakeKeptAliveBlockJob(const Context& ctx, const std::string& key, const Target& target) {
  Job job;
  job.key = key;
  job.title = std::string(target.tls ? "TLS: " : "") + "4 KiB blocks at random offsets of " +
              SizeText(target.file->size()) + ", one source / one kept-alive handle";
  job.unit = Unit::kMicroseconds;
  job.rounds = ctx.quick ? 2 : 30;
  job.perRound = ctx.quick ? 3 : 10;
  const Reference* file = target.file;
  auto buffer = AlignedBuffer(kBlock);
  const bool verify = ctx.verify;

  {
    // The sample closure captures options though it does not use it: the source was opened with
    // options->get(), and without that capture the object would be destroyed at the end of this
    // block.
    auto options = std::make_shared<quillon::TrustingOptions>(target.caFile);
    // Opened here, outside the clock. A failed open shows up in the check, which leaves the
    // variant unmeasured with the reason.
    auto source = std::make_shared<quillon::Source>(target.url, options->get());
    auto sum = NewSum();
    Variant v;
    v.name = "QL_OpenEx source, QL_ReadURLEx (toEnd = 0)";
    v.key = "quillon-ex";
    v.check = [source, buffer, file](std::string* why) {
      if (!source->ok()) {
        *why = OpenFailure(*source);
        return false;
      }
      return CheckBlocks(
          file, buffer.get(), [&](std::uint64_t o, char* b) { return source->ReadAt(o, b, kBlock, 0); }, why);
    };
    v.sample = [source, options, buffer, file, sum, verify](std::size_t i) {
      std::uint64_t offset = RandomOffset(i, file->size(), kBlock);
      Counters before = Totals(source->handle());
      double s = Timed([&] { return source->ReadAt(offset, buffer.get(), kBlock, 0); });
      AddDifference(sum.get(), before, Totals(source->handle()));
      sum->delivered += kBlock;
      return !verify || file->Same(buffer.get(), kBlock, offset) ? s : -1;
    };
    v.tally = [sum] { return *sum; };
    job.variants.push_back(std::move(v));
  }
  {
    auto client = std::make_shared<curl::Client>(true, target.caFile);
    auto sum = NewSum();
    const std::string url = target.url;
    Variant v;
    v.name = "libcurl, one easy handle kept alive (CURLOPT_RANGE)";
    v.key = "curl-keepalive";
    v.check = [client, url, buffer, file](std::string* why) {
      return CheckBlocks(
          file, buffer.get(), [&](std::uint64_t o, char* b) { return client->ReadBlock(url, o, b, kBlock); }, why);
    };
    v.sample = [client, url, buffer, file, sum, verify](std::size_t i) {
      std::uint64_t offset = RandomOffset(i, file->size(), kBlock);
      // A copy, not a reference: totals() returns a reference to figures that the read changes,
      // and their difference against themselves would be zero.
      Counters before = client->totals();
      double s = Timed([&] { return client->ReadBlock(url, offset, buffer.get(), kBlock); });
      AddDifference(sum.get(), before, client->totals());
      sum->delivered += kBlock;
      return !verify || file->Same(buffer.get(), kBlock, offset) ? s : -1;
    };
    v.tally = [sum] { return *sum; };
    job.variants.push_back(std::move(v));
  }
  // A lower bound: one HTTP/1.1 connection on plain sockets, a range
  // request per block, the head read in as few receives as it arrives.
  if (!target.tls) {
    auto kept = std::make_shared<sock::KeptAlive>(ctx.port);
    auto sum = NewSum();
    // Cuts the URL at its last slash and keeps the slash: one ending in :8080/a.bin gives /a.bin.
    // Files must therefore sit directly under the server's root.
    const std::string path = target.url.substr(target.url.rfind('/'));
    Variant v;
    v.name = "plain sockets (bound): one HTTP/1.1 connection kept open";
    v.key = "bound";
    v.check = [kept, path, buffer, file](std::string* why) {
      return CheckBlocks(
          file, buffer.get(), [&](std::uint64_t o, char* b) { return kept->ReadBlock(path, o, b, kBlock); }, why);
    };
    v.sample = [kept, path, buffer, file, sum, verify](std::size_t i) {
      std::uint64_t offset = RandomOffset(i, file->size(), kBlock);
      int connections = kept->connections();
      double s = Timed([&] { return kept->ReadBlock(path, offset, buffer.get(), kBlock); });
      // Requests and bytes are entered by definition, one range request of kBlock bytes;
      // connections come from the client's own counter, so a reconnect during the read is
      // included.
      sum->requests += 1;
      sum->connections += kept->connections() - connections;
      sum->bytes += kBlock;
      sum->delivered += kBlock;
      return !verify || file->Same(buffer.get(), kBlock, offset) ? s : -1;
    };
    v.tally = [sum] { return *sum; };
    job.variants.push_back(std::move(v));
  } else {
    // The same over TLS: OpenSSL used directly on one kept connection.
    auto context = std::make_shared<tls::ClientContext>(target.caFile);
    // kept is built on *context, so the closures capture context too and it lives as long as they
    // do. Whether the context could be set up is tested in the check, before the first read.
    auto kept = std::make_shared<tls::KeptAlive>(*context, ctx.tlsPort);
    auto sum = NewSum();
    const std::string path = target.url.substr(target.url.rfind('/'));
    Variant v;
    v.name = "OpenSSL directly (bound): one TLS connection kept open";
    v.key = "bound";
    v.check = [context, kept, path, buffer, file](std::string* why) {
      if (!context->ok()) {
        *why = "no OpenSSL context with the CA file";
        return false;
      }
      return CheckBlocks(
          file, buffer.get(), [&](std::uint64_t o, char* b) { return kept->ReadBlock(path, o, b, kBlock); }, why);
    };
    v.sample = [context, kept, path, buffer, file, sum, verify](std::size_t i) {
      std::uint64_t offset = RandomOffset(i, file->size(), kBlock);
      int connections = kept->connections();
      double s = Timed([&] { return kept->ReadBlock(path, offset, buffer.get(), kBlock); });
      // The fields are requests, connections and bytes, then three zeros. AddDifference adds the
      // first three and passes over delivered, hence the separate line below.
      AddDifference(sum.get(), ZeroCounters(), Counters{1, kept->connections() - connections, kBlock, 0, 0, 0});
      sum->delivered += kBlock;
      return !verify || file->Same(buffer.get(), kBlock, offset) ? s : -1;
    };
    v.tally = [sum] { return *sum; };
    job.variants.push_back(std::move(v));
  }
  return job;
}

// Builds three variants that read the large file from its first byte: Quillon in 4 KiB blocks,
// Quillon in one streaming read and libcurl in one GET. The Quillon pair share quillonRead and may
// stop early on the time budget, so they report the bytes reached through lastBytes; libcurl's
// Stream has to deliver the whole length and relies on bytesPerSample.
Job MakeInOrderJob(const Context& ctx) {
  Job job;
  job.key = "inorder4k";
  job.title = "4 KiB blocks in order through " + SizeText(ctx.fileLarge->size());
  job.unit = Unit::kMegabytesPerSecond;
  job.bytesPerSample = static_cast<double>(ctx.fileLarge->size());
  job.rounds = ctx.quick ? 1 : 3;
  const Reference* file = ctx.fileLarge;
  const std::string url = ctx.Url(kLargeName);
  const std::uint64_t length = file->size();
  auto buffer = AlignedBuffer(kStreamBlock);
  // Block reads of 4 KiB each cost a request until read-ahead comes: a
  // sample stops after this long and is measured over what it read.
  const double budget = ctx.quick ? 3 : 10;

  // Reads in order from byte 0 with QL_ReadURL in blocks of `block`;
  // returns the seconds (the open before is not timed) and fills *done.
  // sink (check only) sees every block.
  using Sink = std::function<bool(const char*, std::uint32_t, std::uint64_t)>;
  auto quillonRead = [url, length, buffer, budget](std::uint32_t block, int toEnd, const Sink& sink, Sum sum,
                                                   std::uint64_t* done) {
    quillon::Source source(url, quillon::Source::Opener::kOpenEx);
    *done = 0;
    if (!source.ok()) return -1.0;
    auto start = std::chrono::steady_clock::now();
    auto stop = start + std::chrono::duration<double>(budget);
    bool ok = true;
    for (std::uint64_t n = 0; *done < length; ++n) {
      std::uint32_t count = 0;
      // A successful read of zero bytes before the end counts as failure; without that test *done
      // would stop growing and the loop would not reach length. The sink comes last in the
      // condition, so it sees blocks that were actually read.
      if (!source.Read(buffer.get(), block, &count, toEnd) || count == 0 ||
          (sink && !sink(buffer.get(), count, *done))) {
        ok = false;
        break;
      }
      *done += count;
      // The clock is checked after every 64th read to keep its cost low: with full reads that is
      // once per 256 KiB in 4 KiB blocks and once per 64 MiB in 1 MiB blocks. Stopping here leaves
      // ok true, so the partial read is a valid sample of *done bytes.
      if (n % 64 == 63 && std::chrono::steady_clock::now() > stop) break;
    }
    std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    // The source's whole life, its open included: what reading this far cost.
    if (sum) {
      AddDifference(sum.get(), ZeroCounters(), Totals(source.handle()));
      sum->delivered += static_cast<std::int64_t>(*done);
    }
    return ok ? elapsed.count() : -1.0;
  };

  // Makes a sink that demands contiguous blocks, full except for the last. In a 10000-byte file,
  // blocks of 4096 must arrive as 4096, 4096 and 1808, since 8192 + 1808 = 10000. next belongs to
  // the caller, must outlive the read, and moves on even past a bad block, which is why the
  // messages say at or before.
  auto verifier = [file](std::uint32_t block, std::uint64_t* next) {
    return [file, block, next](const char* data, std::uint32_t size, std::uint64_t offset) {
      bool ok = offset == *next && (size == block || offset + size == file->size()) && file->Same(data, size, offset);
      *next = offset + size;
      return ok;
    };
  };

  auto quillonVariant = [&](std::string name, std::string key, std::uint32_t block, int toEnd) {
    auto sum = NewSum();
    auto last = std::make_shared<std::uint64_t>(0);
    // Starts at the full length and drops to the shortest sample, so it stays at length if no
    // sample was cut short.
    auto least = std::make_shared<std::uint64_t>(length);
    Variant v;
    v.name = std::move(name);
    v.key = std::move(key);
    v.check = [=](std::string* why) {
      std::uint64_t next = 0, done = 0;
      // next == done confirms the sink saw everything the read reported. Falling short of the
      // length is accepted for toEnd = 0, where the budget may end the read; the streaming variant
      // must reach the end.
      if (quillonRead(block, toEnd, verifier(block, &next), nullptr, &done) >= 0 && next == done &&
          (done == length || toEnd == 0))
        return true;
      *why = "read differs from the file at or before byte " + std::to_string(next);
      return false;
    };
    v.sample = [=](std::size_t) {
      double s = quillonRead(block, toEnd, Sink(), sum, last.get());
      *least = std::min(*least, *last);
      return s;
    };
    v.lastBytes = [last] { return static_cast<double>(*last); };
    v.tally = [sum] { return *sum; };
    v.remark = [least, length, budget] {
      if (*least >= length) return std::string();
      return "stopped after " + std::to_string(static_cast<int>(budget)) + " s, at " + std::to_string(*least >> 20) +
             " MiB of " + std::to_string(length >> 20) + " in the shortest sample";
    };
    return v;
  };
  job.variants.push_back(quillonVariant("QL_OpenEx, QL_ReadURL of 4 KiB (toEnd = 0)", "quillon-ex", kBlock, 0));
  job.variants.push_back(quillonVariant("QL_OpenEx, one streaming read: QL_ReadURL of 1 MiB (toEnd = 1)",
                                        "quillon-ex-stream", kStreamBlock, 1));

  auto client = std::make_shared<curl::Client>(true);
  auto sum = NewSum();
  Variant v;
  v.name = "libcurl, one GET into 1 MiB host blocks";
  v.key = "curl-keepalive";
  v.check = [=](std::string* why) {
    std::uint64_t next = 0;
    if (client->Stream(url, length, buffer.get(), kStreamBlock, verifier(kStreamBlock, &next)) && next == length)
      return true;
    *why = "stream differs from the file at or before byte " + std::to_string(next);
    return false;
  };
  v.sample = [=](std::size_t) {
    Counters before = client->totals();
    double s = Timed([&] { return client->Stream(url, length, buffer.get(), kStreamBlock, sock::BlockSink()); });
    AddDifference(sum.get(), before, client->totals());
    sum->delivered += static_cast<std::int64_t>(length);
    return s;
  };
  v.tally = [sum] { return *sum; };
  job.variants.push_back(std::move(v));
  return job;
}

Job MakeReadAheadJob(const Context& ctx) {
  Job job;
  job.key = "readahead";
  job.title = "random reads of " + SizeText(ctx.fileRandom->size()) + " with read-ahead on (QL_OpenEx defaults)";
  job.unit = Unit::kMicroseconds;
  job.rounds = ctx.quick ? 2 : 20;
  job.perRound = ctx.quick ? 3 : 10;
  const Reference* file = ctx.fileRandom;
  const std::string url = ctx.Url(kRandomName);
  auto buffer = AlignedBuffer(kBlock);
  const bool verify = ctx.verify;

  // A sample reads `blocks(i)` blocks in order from the i-th random offset,
  // each with QL_ReadURLEx at the position the last one ended.
  auto variant = [&](std::string name, std::string key, std::function<std::uint32_t(std::size_t)> blocks) {
    // One source per variant, kept across its samples, so neither the counters nor the read-ahead
    // of one pattern mix with the other's.
    auto source = std::make_shared<quillon::Source>(url, quillon::Source::Opener::kOpenEx);
    auto sum = NewSum();
    Variant v;
    v.name = std::move(name);
    v.key = std::move(key);
    v.check = [source, buffer, file](std::string* why) {
      if (!source->ok()) {
        *why = OpenFailure(*source);
        return false;
      }
      return CheckBlocks(
          file, buffer.get(), [&](std::uint64_t o, char* b) { return source->ReadAt(o, b, kBlock, 0); }, why);
    };
    v.sample = [source, buffer, file, sum, verify, blocks](std::size_t i) {
      std::uint32_t n = blocks(i);
      // Drawing with the run's full size keeps its last block inside the file: 8 blocks are 32768
      // bytes, so the offset is at most size - 32768.
      std::uint64_t offset = RandomOffset(i, file->size(), n * kBlock);
      Counters before = Totals(source->handle());
      double total = 0;
      for (std::uint32_t b = 0; b < n; ++b) {
        std::uint64_t at = offset + std::uint64_t{b} * kBlock;
        double s = Timed([&] { return source->ReadAt(at, buffer.get(), kBlock, 0); });
        // Bytes are compared between the timed reads, which leaves the comparison out of total. An
        // early return skips the additions below, so a failed run does not enter the tally.
        if (s < 0 || (verify && !file->Same(buffer.get(), kBlock, at))) return -1.0;
        total += s;
      }
      AddDifference(sum.get(), before, Totals(source->handle()));
      sum->delivered += std::int64_t{n} * kBlock;
      return total;
    };
    v.tally = [sum] { return *sum; };
    return v;
  };
  job.variants.push_back(variant("single 4 KiB blocks", "quillon-ex", [](std::size_t) { return 1u; }));
  job.variants.push_back(variant("runs of 2 to 8 blocks in order", "quillon-ex-runs", &RunLength));
  return job;
}

Job MakeDownloadAgainstCurlJob(const Context& ctx, const std::string& key, const Target& target) {
  // Files above 1 MiB are reported in MB/s and sampled in 7 rounds of 1; smaller ones in
  // microseconds, in 30 rounds of 10. A file of exactly 1 MiB counts as small.
  const bool large = target.file->size() > kFile1M.size;
  Job job;
  job.key = key;
  job.title = std::string(target.tls ? "TLS: " : "") + "download of " + SizeText(target.file->size()) +
              " into tmpfs, QL_DownloadFileEx against libcurl";
  job.unit = large ? Unit::kMegabytesPerSecond : Unit::kMicroseconds;
  job.bytesPerSample = static_cast<double>(target.file->size());
  job.rounds = ctx.quick ? 1 : large ? 7 : 30;
  job.perRound = ctx.quick ? 2 : large ? 1 : 10;
  const Reference* file = target.file;
  const std::string url = target.url;
  const std::string caFile = target.caFile;

  // A downloader writes the target, adding what its client counted to sum
  // where the client can say (curl); a failure leaves its reason in *why.
  using Downloader = std::function<bool(const std::string& target, Counters* sum, std::string* why)>;
  // countAtServer: the client cannot count (QL_DownloadFileEx leaves no
  // handle to ask), so nginx counts one download instead of a tally.
  auto variant = [&](std::string name, std::string variantKey, Downloader download, bool countAtServer) {
    Variant v;
    v.name = std::move(name);
    v.key = variantKey;
    // Here key is the job's and variantKey the variant's; both in the name keep variants and jobs
    // from writing each other's file.
    const std::string path = ctx.WorkFile(key + "-" + variantKey + ".bin");
    auto sum = NewSum();
    v.check = [download, path, file](std::string* why) {
      ::unlink(path.c_str());
      // No sum is passed, so the check's download stays out of the tally. The comparison runs only
      // after a successful download.
      bool ok = download(path, nullptr, why) && file->SameAsFile(path);
      ::unlink(path.c_str());
      if (!ok && why->empty()) *why = "downloaded file differs";
      return ok;
    };
    v.sample = [download, path, file, sum, verify = ctx.verify](std::size_t) {
      ::unlink(path.c_str());
      std::string ignored;
      double s = Timed([&] { return download(path, sum.get(), &ignored); });
      bool same = !verify || file->SameAsFile(path);
      ::unlink(path.c_str());
      if (s >= 0) sum->delivered += static_cast<std::int64_t>(file->size());
      return same ? s : -1;
    };
    // A variant gets a tally or a count, not both. The count closure holds ctx by reference, so
    // ctx must outlive the job.
    if (!countAtServer) v.tally = [sum] { return *sum; };
    if (countAtServer)
      v.count = [download, path, &ctx](Counters* c, std::string* why) {
        ::unlink(path.c_str());
        bool ok = CountAtServer(
            ctx, [&](Counters*) { return download(path, nullptr, why); }, c);
        ::unlink(path.c_str());
        if (!ok && why->empty()) *why = "counted download failed";
        return ok;
      };
    return v;
  };

  auto options = std::make_shared<quillon::TrustingOptions>(caFile);
  job.variants.push_back(variant(
      "QL_DownloadFileEx", "quillon-ex",
      [url, options](const std::string& t, Counters*, std::string* why) {
        std::int32_t code = 0;
        if (quillon::DownloadEx(url, t, options->get(), &code)) return true;
        *why = "not measurable yet: QL_DownloadFileEx fails with " + quillon::Describe(code);
        return false;
      },
      true));
  // A program that downloads one file makes one handle for it.
  job.variants.push_back(variant(
      "libcurl, a new easy handle per download (fwrite callback)", "curl-new",
      [url, caFile](const std::string& t, Counters* sum, std::string*) {
        // Made and destroyed inside the timed call, so a sample includes handle set-up, a new
        // connection and clean-up. keepAlive selects HTTP/1.1 here; the connection ends with the
        // handle.
        curl::Client client(true, caFile);
        bool ok = client.Download(url, t);
        if (sum != nullptr) AddDifference(sum, ZeroCounters(), client.totals());
        return ok;
      },
      false));
  // Lives across the check and the samples, so the connection the untimed check opened can serve
  // the first sample.
  auto reused = std::make_shared<curl::Client>(true, caFile);
  job.variants.push_back(variant(
      "libcurl, one easy handle reused (kept-alive connection)", "curl-keepalive",
      [url, reused](const std::string& t, Counters* sum, std::string*) {
        Counters before = reused->totals();
        bool ok = reused->Download(url, t);
        if (sum != nullptr) AddDifference(sum, before, reused->totals());
        return ok;
      },
      false));
  // Lower bounds without a client's own work: one GET on a fresh plain
  // socket (so one request and one connection each), received into a
  // 64 KiB buffer and written, or spliced.
  if (!target.tls) {
    const int port = ctx.port;
    const std::string name = target.url.substr(target.url.rfind('/'));
    const auto size = static_cast<std::int64_t>(file->size());
    using Plain = bool (*)(int, const std::string&, const std::string&);
    // Turns a plain download function into a Downloader, so both bounds share the bookkeeping.
    // Such a function returns just success or failure, so on success the cost is entered by hand
    // as 1 request, 1 connection and size bytes; delivered stays 0 because the sample adds it.
    auto bound = [port, name, size](Plain get) {
      return [port, name, size, get](const std::string& t, Counters* sum, std::string*) {
        bool ok = get(port, name, t);
        if (ok && sum != nullptr) AddDifference(sum, ZeroCounters(), Counters{1, 1, size, 0, 0, 0});
        return ok;
      };
    };
    job.variants.push_back(
        variant("plain sockets (bound): one GET, recv + write(2)", "bound", bound(&sock::DownloadInOneRequest), false));
    job.variants.push_back(variant("plain sockets: one GET, splice(2) socket → pipe → file", "bound-splice",
                                   bound(&sock::DownloadSpliced), false));
  }
  return job;
}

}  // namespace bench
