// The first read on a fresh source over TLS: QL_OpenEx + a 4 KiB read +
// QL_Close against libcurl with a new easy handle each time, so both pay a
// full handshake (libcurl keeps its TLS sessions per handle).
#include <cstring>

#include "curl_client.h"
#include "jobs.h"
#include "quillon_client.h"
#include "tls_socket.h"

namespace bench {
namespace {

constexpr std::uint32_t kFirstRead = 4096;

}  // namespace

Job MakeFreshTlsReadJob(const Context& ctx) {
  Job job;
  job.key = "tls-openread4k";
  job.title = "TLS: open + first 4 KiB read + close, a fresh source / a new handle each time";
  job.unit = Unit::kMicroseconds;
  job.rounds = ctx.quick ? 2 : 30;
  job.perRound = ctx.quick ? 3 : 10;
  const Reference* file = ctx.file1M;
  const std::string url = ctx.TlsUrl(kFile1M.name);
  const std::string caFile = ctx.caFile;
  auto buffer = AlignedBuffer(kFirstRead);
  const bool verify = ctx.verify;

  // One operation: its seconds or -1, what the client counted added to sum
  // (if given), and on failure the reason in *why.
  using Operation = std::function<double(Counters * sum, std::string * why)>;
  auto variant = [&](std::string name, std::string key, Operation run) {
    auto sum = std::make_shared<Counters>(ZeroCounters());
    Variant v;
    v.name = std::move(name);
    v.key = std::move(key);
    v.check = [run, buffer, file](std::string* why) {
      std::memset(buffer.get(), 0, kFirstRead);
      if (run(nullptr, why) < 0) {
        if (why->empty()) *why = "open or read failed";
        return false;
      }
      if (file->Same(buffer.get(), kFirstRead, 0)) return true;
      *why = "wrong bytes";
      return false;
    };
    v.sample = [run, buffer, file, sum, verify](std::size_t) {
      std::string ignored;
      double s = run(sum.get(), &ignored);
      if (s >= 0) sum->delivered += kFirstRead;
      return s >= 0 && (!verify || file->Same(buffer.get(), kFirstRead, 0)) ? s : -1;
    };
    v.tally = [sum] { return *sum; };
    return v;
  };

  auto options = std::make_shared<quillon::TrustingOptions>(caFile);
  auto wide = std::make_shared<std::u16string>(quillon::Wide(url));
  job.variants.push_back(variant(
      "QL_OpenEx + QL_ReadURL + QL_Close", "quillon-ex", [options, wide, buffer](Counters* sum, std::string* why) {
        QL_OpenParams p{};
        QL_HANDLE h = nullptr;
        std::uint32_t count = 0;
        double open = Timed([&] {
          h = QL_OpenEx(wide->c_str(), &p, options->get());
          return h != nullptr && QL_ReadURL(h, buffer.get(), kFirstRead, &count, 0) == 1 && count == kFirstRead;
        });
        if (h == nullptr) {
          *why = "not measurable yet: QL_OpenEx fails with " + quillon::Describe(QL_GetLastError(nullptr));
          return -1.0;
        }
        // Counted between the two timed parts, before the close ends the source.
        Counters c = ZeroCounters();
        if (sum != nullptr && quillon::Count(h, &c)) AddDifference(sum, ZeroCounters(), c);
        double close = Timed([&] {
          QL_Close(h);
          return true;
        });
        return open < 0 ? -1.0 : open + close;
      }));
  job.variants.push_back(variant("libcurl, a new easy handle: GET bytes=0-4095", "curl-new",
                                 [url, caFile, buffer](Counters* sum, std::string*) {
                                   Counters c = ZeroCounters();
                                   double s = Timed([&] {
                                     curl::Client client(true, caFile);
                                     bool ok = client.ReadBlock(url, 0, buffer.get(), kFirstRead);
                                     c = client.totals();
                                     return ok;
                                   });
                                   if (sum != nullptr) AddDifference(sum, ZeroCounters(), c);
                                   return s;
                                 }));
  // Lower bounds: OpenSSL used directly, a new connection and handshake
  // each time, with one client context kept for the process and with a
  // new one (CA file loaded again) each time.
  const int port = ctx.tlsPort;
  const std::string path = ctx.Path(kFile1M.name);
  auto kept = std::make_shared<tls::ClientContext>(caFile);
  auto once = [port, path, buffer](const tls::ClientContext& context, Counters* sum) {
    bool ok = tls::ReadOnce(context, port, path, 0, buffer.get(), kFirstRead);
    if (ok && sum != nullptr) AddDifference(sum, ZeroCounters(), Counters{1, 1, kFirstRead, 0, 0, 0});
    return ok;
  };
  job.variants.push_back(
      variant("OpenSSL directly (bound): a new connection, one SSL_CTX kept", "bound",
              [kept, once](Counters* sum, std::string*) { return Timed([&] { return once(*kept, sum); }); }));
  job.variants.push_back(variant("OpenSSL directly: a new connection and a new SSL_CTX each time", "bound-new-ctx",
                                 [caFile, once](Counters* sum, std::string*) {
                                   return Timed([&] {
                                     tls::ClientContext context(caFile);
                                     return once(context, sum);
                                   });
                                 }));
  return job;
}

}  // namespace bench
