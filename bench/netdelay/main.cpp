// quillon_netdelay: Quillon, libcurl and the plain-socket bound doing the
// same jobs against one nginx across a link with real delay (set up by
// bench/netdelay/run.sh in network namespaces of its own). Writes one row
// set's table as Markdown.
//
// quillon_netdelay --host ADDR --port N --tls-port N --ca-file PEM --root DIR --work DIR
//                  --access-log FILE --row NAME --out FILE [--runs N] [--sample-cap S]
//                  [--time-limit S] [--quick] [--jobs a,b] [--schemes http,https] [--clients ex,...]
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <thread>

#include "clients.h"
#include "jobs.h"
#include "wire.h"

namespace netdelay {
namespace {

// An empty set among jobs, schemes and clients means no filter. https is left out while tlsPort is
// 0 or caFile is empty.
struct Settings {
  std::string host, caFile, root, work, accessLog, row = "row", out;
  int port = 0, tlsPort = 0, runs = 5;
  double sampleCap = 8, timeLimit = 1800;
  bool quick = false;
  std::set<std::string> jobs, schemes, clients;
};

bool Wanted(const std::set<std::string>& filter, const std::string& key) {
  return filter.empty() || filter.count(key) != 0;
}

// Empty items are dropped, so "a,,b" gives a and b. A text of commas alone gives an empty set,
// which Wanted takes as letting everything through.
std::set<std::string> List(const std::string& text) {
  std::set<std::string> out;
  std::stringstream in(text);
  for (std::string item; std::getline(in, item, ',');)
    if (!item.empty()) out.insert(item);
  return out;
}

// Numbers go through atoi and atof, which read text that is no number as 0. For --port that fails
// the check at the end; for --tls-port it leaves https out.
bool Parse(int argc, char** argv, Settings* s) {
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--quick") {
      s->quick = true;
      continue;
    }
    // Only --quick stands alone. Any other name takes the next argument as its value before it is
    // looked up, so a last option without one fails here.
    if (i + 1 >= argc) return false;
    std::string v = argv[++i];
    if (a == "--host")
      s->host = v;
    else if (a == "--port")
      s->port = std::atoi(v.c_str());
    else if (a == "--tls-port")
      s->tlsPort = std::atoi(v.c_str());
    else if (a == "--ca-file")
      s->caFile = v;
    else if (a == "--root")
      s->root = v;
    else if (a == "--work")
      s->work = v;
    else if (a == "--access-log")
      s->accessLog = v;
    else if (a == "--row")
      s->row = v;
    else if (a == "--out")
      s->out = v;
    else if (a == "--runs")
      s->runs = std::max(1, std::atoi(v.c_str()));
    else if (a == "--sample-cap")
      s->sampleCap = std::atof(v.c_str());
    else if (a == "--time-limit")
      s->timeLimit = std::atof(v.c_str());
    else if (a == "--jobs")
      s->jobs = List(v);
    else if (a == "--schemes")
      s->schemes = List(v);
    else if (a == "--clients")
      s->clients = List(v);
    else
      return false;
  }
  // The TLS port, CA file and access log may be missing: the https rows are then left out, or the
  // nginx column shows dashes.
  return !s->host.empty() && s->port > 0 && !s->root.empty() && !s->work.empty() && !s->out.empty();
}

// On false, bytes is untouched; Main also uses that answer to find the end of the numbered files.
bool Load(const std::string& path, std::vector<char>* bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  bytes->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

// Takes a copy, so sorting leaves the caller's samples in the order they ran. An even count
// averages the middle two: 1, 2, 4 and 10 give 3.
double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  std::size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// The round trip now: the median of nine TCP connects (SYN to SYN-ACK).
double MeasureRtt(const Settings& s) {
  std::vector<double> v;
  for (int i = 0; i < 9; ++i) {
    double t = wire::ConnectSeconds(s.host, s.port);
    // Connects that gave no positive time are left out. If all nine did, the median is 0, which
    // the table shows as "?" in place of RTTs.
    if (t > 0) v.push_back(t);
  }
  return Median(v);
}

// The first field is the one-minute average.
std::string LoadAverage() {
  std::ifstream in("/proc/loadavg");
  std::string one;
  in >> one;
  return one.empty() ? "?" : one;
}

// nginx's access log, per tag: requests, distinct connections, body bytes
// and answers that were neither 200 nor 206.
struct ServerCount {
  std::int64_t requests = 0, bytes = 0, refused = 0;
  // A connection's number repeats on each request it carries; the set counts it once.
  std::set<std::int64_t> connections;
};

// Reads the log from its start each time, so a tag's counts are its total over the whole file.
// Using one --row name twice with the same log would add the two together.
std::map<std::string, ServerCount> ReadAccessLog(const std::string& path) {
  // log_format: $connection $connection_requests $status $body_bytes_sent "$request" "$http_range"
  std::map<std::string, ServerCount> counts;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) {
    std::istringstream fields(line);
    std::int64_t connection = 0, serial = 0, bytes = 0;
    int status = 0;
    // Lines that do not start with four numbers are passed over; serial is read only to get at the
    // fields after it.
    if (!(fields >> connection >> serial >> status >> bytes)) continue;
    std::size_t at = line.find("nd=");
    if (at == std::string::npos) continue;
    // For a request of /big.bin?nd=lan.random.http.ex the tag ends at the space before HTTP/1.1,
    // giving lan.random.http.ex. If nothing ends it, substr takes the rest of the line.
    std::size_t end = line.find_first_of(" &\"", at);
    ServerCount& c = counts[line.substr(at + 3, end - at - 3)];
    c.requests += 1;
    c.bytes += bytes;
    c.connections.insert(connection);
    // A range is answered with 206 and a whole file with 200. Other answers stay in requests and
    // bytes, and are reported in the notes.
    if (status != 200 && status != 206) c.refused += 1;
  }
  return counts;
}

struct Row {
  // One table line: the samples of one job for one scheme and client, filled run by run and
  // printed after the last.
  std::string scheme, client;
  Kind kind = Kind::kQuillonEx;
  std::vector<double> seconds;  // extrapolated to the whole job where capped
  int capped = 0;
  // The smallest part done by a capped sample, given in the notes to show how far the times were
  // stretched.
  double leastShare = 1;
  int failed = 0;
  std::string error;
  Tally tally;
  std::string tag;
};

std::string Fixed(double v, int digits) {
  char text[32];
  std::snprintf(text, sizeof text, "%.*f", digits, v);
  return text;
}

// Keeps about three digits: 3.456 ms gives 3.46, 34.56 gives 34.6 and 345.6 gives 346.
std::string Ms(double seconds) {
  double ms = seconds * 1000;
  return Fixed(ms, ms < 10 ? 2 : ms < 100 ? 1 : 0);
}

// Decimals appear only for a value below 10 that is not whole: 3 requests in 2 samples give 1.50,
// 4 in 2 give 2.
std::string PerSample(std::int64_t total, std::size_t samples, bool kib) {
  if (samples == 0) return "—";
  double v = static_cast<double>(total) / samples / (kib ? 1024.0 : 1.0);
  return Fixed(v, v < 10 && v != static_cast<std::int64_t>(v) ? 2 : 0);
}

// Returns 2 for bad arguments, 1 when the setup or the served files fail, and 0 once the jobs are
// through. Failed samples do not change the result; they show in the table.
int Main(int argc, char** argv) {
  Settings s;
  if (!Parse(argc, argv, &s)) {
    std::fprintf(stderr, "usage: see the head of bench/netdelay/main.cpp\n");
    return 2;
  }
  if (!InitClients()) return 1;
  Workload load;
  load.work = s.work;
  if (!Load(s.root + load.bigPath, &load.big) || !Load(s.root + load.openPath, &load.open)) {
    std::fprintf(stderr, "the served files are missing under %s\n", s.root.c_str());
    return 1;
  }
  // Loads files numbered from 00 until one cannot be opened, so a gap in the numbers ends the
  // list.
  for (int i = 0;; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "%02d.bin", i);
    std::vector<char> bytes;
    if (!Load(s.root + load.filePrefix + name, &bytes)) break;
    load.files.push_back(std::move(bytes));
  }
  if (s.quick) {
    load.randomReads = 50;
    load.runs = 10;
    load.inOrderBytes = 16ull << 20;
  }
  // Looked at before each job and before each round of samples, so a round under way is finished
  // even when it runs past this time.
  auto stopAt = Clock::now() + std::chrono::milliseconds(static_cast<long long>(s.timeLimit * 1000));

  std::ostringstream md;
  std::string loadStart = LoadAverage();
  double rttStart = MeasureRtt(s);
  md << "| job (bound) | scheme | client | median ms | min–max ms | RTTs | × bound | × libcurl new | "
        "library: req / conn / KiB per sample | nginx: req / conn / KiB per sample | notes |\n"
        "|---|---|---|---:|---:|---:|---:|---:|---|---|---|\n";
  std::vector<std::string> skipped;
  for (const JobSpec& job : Jobs(load)) {
    if (!Wanted(s.jobs, job.key)) continue;
    // Jobs cut by the time limit are listed below the table; those filtered out by --jobs are not.
    if (Clock::now() >= stopAt) {
      skipped.push_back(job.key);
      continue;
    }
    std::vector<Row> rows;
    for (std::string scheme : {"http", "https"}) {
      if (!Wanted(s.schemes, scheme) || (scheme == "https" && (s.tlsPort == 0 || s.caFile.empty()))) continue;
      for (Kind kind : job.kinds) {
        if (!Wanted(s.clients, KindKey(kind))) continue;
        if (scheme == "https" && kind == Kind::kQuillonClassic) continue;  // the classic engine has no TLS
        Row row;
        row.scheme = scheme;
        row.client = KindName(kind);
        row.kind = kind;
        // The tag travels in the URLs and comes back in the access log, as in lan.random.http.ex.
        // It is also part of the download's file name, so --row must hold no slash, space,
        // ampersand or quote.
        row.tag = s.row + "." + job.key + "." + scheme + "." + KindKey(kind);
        rows.push_back(row);
      }
    }
    if (rows.empty()) continue;
    std::fprintf(stderr, "%s: %s ...\n", s.row.c_str(), job.key.c_str());
    double rttBefore = MeasureRtt(s);
    std::string loadAtJob = LoadAverage();
    // Keyed by index into rows, which does not grow after this point.
    std::map<std::size_t, std::unique_ptr<Client>> kept;  // libcurl's one handle, per row
    int runsDone = 0;
    for (int run = 0; run < s.runs && Clock::now() < stopAt; ++run, ++runsDone) {
      // Rotate the order so drift on a shared machine spreads over the clients.
      for (std::size_t i = 0; i < rows.size(); ++i) {
        // With three rows, run 0 goes 0, 1, 2 and run 1 goes 1, 2, 0.
        std::size_t r = (i + static_cast<std::size_t>(run)) % rows.size();
        Row& row = rows[r];
        Target target{s.host, row.scheme == "https" ? s.caFile : std::string()};
        std::unique_ptr<Client> fresh;
        Client* client;
        // The kept client lives through all runs of its row, so later samples can skip the connect
        // that the first one pays for.
        if (row.kind == Kind::kCurlKept) {
          if (!kept[r]) kept[r] = MakeClient(row.kind, target);
          client = kept[r].get();
        } else {
          fresh = MakeClient(row.kind, target);
          client = fresh.get();
        }
        // Quillon's sources share one pool of kept connections in this
        // process. The client without read-ahead talks to the ports one
        // above, so that a connection it used for small answers only is never
        // handed to the client with defaults: the server's congestion control
        // carries what it learnt on a connection over to its next answers.
        int port = row.scheme == "https" ? s.tlsPort : s.port;
        if (row.kind == Kind::kQuillonExNoReadAhead) port += 1;
        std::string base = row.scheme + "://" + s.host + ":" + std::to_string(port);
        // The client is made before the clock starts, while connecting happens inside Run and is
        // timed.
        auto start = Clock::now();
        Outcome out = job.Run(client, load, base, row.tag,
                              start + std::chrono::milliseconds(static_cast<long long>(s.sampleCap * 1000)));
        std::chrono::duration<double> took = Clock::now() - start;
        // A share of 0 means that the deadline came before any work was done. It counts as a
        // failure, as there is nothing to extrapolate from and the division below needs a positive
        // share.
        if (!out.ok || out.share <= 0) {
          row.failed += 1;
          row.error = client->error.empty() ? "failed" : client->error;
        } else {
          // A sample stopped after 8 s with a quarter done counts as 8 / 0.25 = 32 s.
          row.seconds.push_back(took.count() / out.share);
          if (out.share < 1) {
            row.capped += 1;
            row.leastShare = std::min(row.leastShare, out.share);
          }
        }
        // Only clients made for one sample are added up here. A kept one sums over all its samples
        // itself, and its tally is copied once after the runs; adding it here would count early
        // samples again.
        if (fresh) {
          row.tally.requests += client->tally.requests;
          row.tally.connections += client->tally.connections;
          row.tally.bytes += client->tally.bytes;
          row.tally.known = row.tally.known && client->tally.known;
        }
      }
    }
    for (auto& [r, client] : kept) {
      rows[r].tally = client->tally;
      client.reset();
    }
    double rttAfter = MeasureRtt(s);
    // Averaging the measurements from before and after spreads a drift in the delay over the job.
    double rtt = (rttBefore + rttAfter) / 2;
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // nginx logs a request when it has ended
    auto server = ReadAccessLog(s.accessLog);

    // The medians the libcurl column divides by, per scheme. A scheme has no entry when that
    // client was filtered out or had no good sample, and the column then shows a dash.
    std::map<std::string, double> curl;
    for (const Row& row : rows)
      if (row.kind == Kind::kCurlNew && !row.seconds.empty()) curl[row.scheme] = Median(row.seconds);
    // Serves as the bound for jobs whose boundRtt is 0, again per scheme.
    std::map<std::string, double> socket;
    for (const Row& row : rows)
      if (row.kind == Kind::kSocket && !row.seconds.empty()) socket[row.scheme] = Median(row.seconds);

    bool firstRow = true;
    for (const Row& row : rows) {
      bool https = row.scheme == "https";
      std::string jobCell = firstRow ? "**" + job.title + "** (bound: " + job.boundText(false) + " http, " +
                                           job.boundText(true) + " https; RTT " + Ms(rtt) + " ms, load " + loadAtJob +
                                           ", " + std::to_string(runsDone) + " runs)"
                                     : "";
      firstRow = false;
      md << "| " << jobCell << " | " << row.scheme << " | " << row.client << " | ";
      std::size_t n = row.seconds.size();
      // Without a good sample there is no time to show, so the number columns stay empty and the
      // last error goes into the notes.
      if (n == 0) {
        md << "failed | | | | | | | " << row.error << " |\n";
        continue;
      }
      double median = Median(row.seconds);
      auto [lo, hi] = std::minmax_element(row.seconds.begin(), row.seconds.end());
      // With a bound of 2 round trips and an RTT of 50 ms this is 100 ms, so a median of 150 ms
      // shows as 1.50. For jobs without one the socket's median stands in, and 0 means that there
      // is neither, shown as a dash.
      double bound =
          job.boundRtt(https) > 0 ? job.boundRtt(https) * rtt : (socket.count(row.scheme) ? socket[row.scheme] : 0);
      md << Ms(median) << " | " << Ms(*lo) << "–" << Ms(*hi) << " | " << (rtt > 0 ? Fixed(median / rtt, 1) : "?")
         << " | " << (bound > 0 ? Fixed(median / bound, 2) : "—") << " | "
         << (curl.count(row.scheme) ? Fixed(median / curl[row.scheme], 2) : "—") << " | ";
      // Failed samples may have sent requests too, so the counts are divided by all samples and
      // not just the timed ones.
      std::size_t samples = n + static_cast<std::size_t>(row.failed);
      // Not known after a Quillon download, for instance, where no handle could be asked; the
      // nginx column may still have the counts.
      if (row.tally.known)
        md << PerSample(row.tally.requests, samples, false) << " / " << PerSample(row.tally.connections, samples, false)
           << " / " << PerSample(row.tally.bytes, samples, true);
      else
        md << "—";
      md << " | ";
      auto found = server.find(row.tag);
      if (found != server.end())
        md << PerSample(found->second.requests, samples, false) << " / "
           << PerSample(static_cast<std::int64_t>(found->second.connections.size()), samples, false) << " / "
           << PerSample(found->second.bytes, samples, true);
      else
        md << "—";
      md << " | ";
      std::vector<std::string> notes;
      if (row.capped)
        notes.push_back(std::to_string(row.capped) + " of " + std::to_string(samples) + " samples stopped at " +
                        Fixed(s.sampleCap, 0) + " s, time extrapolated from the part done (least " +
                        Fixed(row.leastShare * 100, 1) + " %)");
      if (row.failed) notes.push_back(std::to_string(row.failed) + " failed: " + row.error);
      if (found != server.end() && found->second.refused)
        notes.push_back(std::to_string(found->second.refused) + " answers not 200/206");
      for (std::size_t i = 0; i < notes.size(); ++i) md << (i ? "; " : "") << notes[i];
      md << " |\n";
    }
  }
  // The table is gathered in md and reaches the file only now, since the line above it needs the
  // load at the end. A run that is cut off before this point writes nothing.
  std::ofstream out(s.out);
  out << "RTT by TCP connect at the start " << Ms(rttStart) << " ms; load average " << loadStart << " at the start, "
      << LoadAverage() << " at the end.\n\n";
  out << md.str();
  if (!skipped.empty()) {
    out << "\nNot run (the time limit was reached):";
    for (const auto& k : skipped) out << " " << k;
    out << "\n";
  }
  return 0;
}

}  // namespace
}  // namespace netdelay

int main(int argc, char** argv) { return netdelay::Main(argc, argv); }
