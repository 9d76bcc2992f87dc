// Jobs of the extended interface: the one-request open with the first read,
// the one-request download, and the open through a redirect. Each variant
// also counts one operation's requests, connections and bytes, as Quillon
// reports them and as nginx saw them.
#include <unistd.h>

#include <cstring>

#include "curl_client.h"
#include "jobs.h"
#include "plain_socket.h"
#include "quillon_client.h"

namespace bench {
namespace {

// Also the size given to AlignedBuffer, whose aligned_alloc call expects a multiple of its
// 4096-byte alignment.
constexpr std::uint32_t kFirstRead = 4096;
// The range QL_OpenEx asks for in its one request; the bound asks the same.
constexpr std::int64_t kOpenRangeEnd = 65535;

// Opens, reads the first block with toEnd = 0, counts (when asked) and
// closes: the host's "open a file and read its header".
bool QuillonOpenRead(const std::string& url, quillon::Source::Opener opener, char* buffer, Counters* counters) {
  quillon::Source source(url, opener);
  std::uint32_t count = 0;
  // A short read counts as failure, and counting happens while source still holds its handle.
  bool ok = source.ok() && source.Read(buffer, kFirstRead, &count, 0) && count == kFirstRead;
  if (ok && counters != nullptr) ok = quillon::Count(source.handle(), counters);
  return ok;
}

}  // namespace

// Builds five variants that fill one shared buffer with the same 4 KiB. Their closures hold the
// buffer and the curl clients by shared_ptr and copy the URL, path and port, because they run
// after this function has returned; ctx and the reference file are held by reference or pointer
// and must outlive the job.
Job MakeOpenReadJob(const Context& ctx) {
  Job job;
  job.key = "openread4k";
  job.title = "open + first 4 KiB read + close";
  job.unit = Unit::kMicroseconds;
  job.rounds = ctx.quick ? 2 : 50;
  job.perRound = ctx.quick ? 3 : 10;
  const Reference* file = ctx.file1M;
  const std::string url = ctx.Url(kFile1M.name);
  const std::string path = ctx.Path(kFile1M.name);
  const int port = ctx.port;
  auto buffer = AlignedBuffer(kFirstRead);

  // An opener-reader fills the buffer with the file's first 4 KiB and, when
  // given counters, what the client counted.
  using OpenRead = std::function<bool(char* buffer, Counters* counters)>;
  auto variant = [&](std::string name, std::string key, OpenRead run) {
    Variant v;
    v.name = std::move(name);
    v.key = std::move(key);
    v.check = [run, buffer, file](std::string* why) {
      // Cleared because the variants share this buffer and read the same bytes: what an earlier
      // one left would otherwise pass for a correct read.
      std::memset(buffer.get(), 0, kFirstRead);
      if (!run(buffer.get(), nullptr))
        *why = "open or read failed";
      else if (!file->Same(buffer.get(), kFirstRead, 0))
        *why = "wrong bytes";
      else
        return true;
      return false;
    };
    v.sample = [run, buffer, file, verify = ctx.verify](std::size_t) {
      double s = Timed([&] { return run(buffer.get(), nullptr); });
      // Compared after the clock has stopped. A failed run has already made s negative, so either
      // branch reports it as failed.
      return !verify || file->Same(buffer.get(), kFirstRead, 0) ? s : -1;
    };
    v.count = [run, buffer, &ctx](Counters* c, std::string* why) {
      // CountAtServer reads nginx's totals around the run and takes off the second status request:
      // 100 requests before and 102 after give 102 - 100 - 1 = 1. The Quillon variants fill the
      // client's figures as well; the others ignore counters and leave those fields as they came.
      if (CountAtServer(
              ctx, [&](Counters* counters) { return run(buffer.get(), counters); }, c))
        return true;
      *why = "counted operation failed";
      return false;
    };
    return v;
  };

  // Created once and shared by the check, the samples and the count, so the keep-alive client can
  // go on using one connection while the other connects anew for each request.
  auto fresh = std::make_shared<curl::Client>(false);
  auto keepAlive = std::make_shared<curl::Client>(true);
  job.variants.push_back(variant("QL_OpenEx + QL_ReadURL", "quillon-ex", [url](char* b, Counters* c) {
    return QuillonOpenRead(url, quillon::Source::Opener::kOpenEx, b, c);
  }));
  job.variants.push_back(variant("QL_Open + QL_ReadURL", "quillon", [url](char* b, Counters* c) {
    return QuillonOpenRead(url, quillon::Source::Opener::kOpen, b, c);
  }));
  job.variants.push_back(variant("libcurl, fresh connections: GET bytes=0-4095", "curl-fresh",
                                 [fresh, url](char* b, Counters*) { return fresh->ReadBlock(url, 0, b, kFirstRead); }));
  job.variants.push_back(
      variant("libcurl, keep-alive: GET bytes=0-4095", "curl-keepalive",
              [keepAlive, url](char* b, Counters*) { return keepAlive->ReadBlock(url, 0, b, kFirstRead); }));
  job.variants.push_back(
      variant("plain sockets (bound): GET bytes=0-65535, 4 KiB of it", "bound",
              [port, path](char* b, Counters*) { return sock::ReadStart(port, path, kOpenRangeEnd, b, kFirstRead); }));
  return job;
}

Job MakeDownloadExJob(const Context& ctx) {
  Job job;
  job.key = "downloadex4k";
  job.title = "download of 4 KiB into tmpfs, extended";
  job.unit = Unit::kMicroseconds;
  job.rounds = ctx.quick ? 1 : 50;
  job.perRound = ctx.quick ? 2 : 10;
  const Reference* file = ctx.file4K;
  const std::string url = ctx.Url(kFile4K.name);
  const std::string path = ctx.Path(kFile4K.name);
  const int port = ctx.port;

  auto variant = [&](std::string name, const std::string& key, Downloader download) {
    // The key in the name gives each variant its own file, such as downloadex-bound- followed by
    // the served name.
    const std::string target = ctx.WorkFile("downloadex-" + key + "-" + kFile4K.name);
    // DownloadVariant supplies the check and the timed sample; the count is added here because it
    // needs ctx.
    Variant v = DownloadVariant(std::move(name), key, target, file, ctx.verify, download);
    // A download has no handle to ask, so only nginx counts it.
    v.count = [download, target, &ctx](Counters* c, std::string* why) {
      ::unlink(target.c_str());
      bool ok = CountAtServer(
          ctx, [&](Counters*) { return download(target); }, c);
      ::unlink(target.c_str());
      if (!ok) *why = "counted download failed";
      return ok;
    };
    return v;
  };

  auto fresh = std::make_shared<curl::Client>(false);
  auto keepAlive = std::make_shared<curl::Client>(true);
  job.variants.push_back(
      variant("QL_DownloadFileEx", "quillon-ex", [url](const std::string& t) { return quillon::DownloadEx(url, t); }));
  job.variants.push_back(
      variant("QL_DownloadFile", "quillon", [url](const std::string& t) { return quillon::Download(url, t); }));
  job.variants.push_back(variant("libcurl, fresh connections: one GET", "curl-fresh",
                                 [fresh, url](const std::string& t) { return fresh->Download(url, t); }));
  job.variants.push_back(variant("libcurl, keep-alive: one GET", "curl-keepalive",
                                 [keepAlive, url](const std::string& t) { return keepAlive->Download(url, t); }));
  job.variants.push_back(variant("plain sockets (bound): one GET", "bound", [port, path](const std::string& t) {
    return sock::DownloadInOneRequest(port, path, t);
  }));
  return job;
}

Job MakeRedirectJob(const Context& ctx) {
  Job job;
  job.key = "redirect";
  job.title = "QL_OpenEx + close, direct and through a 302";
  job.unit = Unit::kMicroseconds;
  job.rounds = ctx.quick ? 2 : 50;
  job.perRound = ctx.quick ? 3 : 10;
  // The first row is the direct open, so the ratio shows what going through the redirect costs.
  job.rowOverFirst = true;
  const std::string direct = ctx.Url(kFile1M.name);
  const auto expected = static_cast<std::int64_t>(kFile1M.size);

  // What nginx's 302 itself carries, which the open through it may count.
  int status = 0;
  std::int64_t body = -1;
  // Without a 302 from the server the field keeps its default of -1.
  if (sock::Peek(ctx.port, Context::kRedirectPath, &status, &body) && status == 302) job.redirectBodyBytes = body;

  auto variant = [&](std::string name, std::string key, std::string url) {
    Variant v;
    v.name = std::move(name);
    v.key = std::move(key);
    // The last test requires that a source opened through the redirect names the file's own URL;
    // the direct variant runs the same tests.
    v.check = [url, direct, expected](std::string* why) {
      quillon::Source source(url, quillon::Source::Opener::kOpenEx);
      // Both start at zero, which fails the test below, so a getter that leaves its output
      // untouched cannot pass.
      std::int64_t length = 0;
      std::int32_t capability = 0;
      if (source.ok()) {
        QL_GetContentLength(source.handle(), &length);
        QL_GetCapability(source.handle(), &capability);
      }
      if (!source.ok())
        *why = "open failed";
      else if (length != expected || (capability & QL_CAP_SEEK) == 0)
        *why = "wrong length " + std::to_string(length) + " or not seekable";
      else if (quillon::CurrentUrl(source.handle()) != direct)
        *why = "reads " + quillon::CurrentUrl(source.handle()) + ", not the file's own URL";
      else
        return true;
      return false;
    };
    // The URL is converted and the parameters are zeroed before the clock starts, leaving
    // QL_OpenEx and QL_Close inside it. They are called directly instead of through
    // quillon::Source.
    v.sample = [url](std::size_t) {
      std::u16string wide = quillon::Wide(url);
      QL_OpenParams p{};
      QL_HANDLE h = nullptr;
      return Timed([&] {
        h = QL_OpenEx(wide.c_str(), &p, nullptr);
        if (h == nullptr) return false;
        QL_Close(h);
        return true;
      });
    };
    v.count = [url, &ctx](Counters* c, std::string* why) {
      bool ok = CountAtServer(
          ctx,
          [&](Counters* counters) {
            quillon::Source source(url, quillon::Source::Opener::kOpenEx);
            // source goes out of scope when this operation returns, before CountAtServer takes its
            // second reading.
            return source.ok() && quillon::Count(source.handle(), counters);
          },
          c);
      if (!ok) *why = "counted open failed";
      return ok;
    };
    return v;
  };

  job.variants.push_back(variant("direct", "quillon-ex", direct));
  // The constant starts with a slash and Url adds one itself, so + 1 skips it: redirect/1m.bin
  // goes in and the path comes out as /redirect/1m.bin. Peek above takes it with the slash.
  job.variants.push_back(variant("through nginx's 302", "quillon-ex-302", ctx.Url(Context::kRedirectPath + 1)));
  return job;
}

}  // namespace bench
