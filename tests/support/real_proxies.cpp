#include "support/real_proxies.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <iterator>
#include <thread>
#include <vector>

#include "support/child_process.h"
#include "support/loopback_client.h"
#include "support/temp_dir.h"

namespace ql::test {
namespace {

namespace fs = std::filesystem;
constexpr int kStartupMilliseconds = 30000;
// Each attempt picks a new port, since another process may take one between FreeLoopbackPort's
// release and the proxy's own bind.
constexpr int kLaunchAttempts = 3;

std::string Environment(const std::string& name) {
  const char* value = std::getenv(name.c_str());
  return value ? std::string(value) : std::string();
}

const char* EnvironmentName(ProxyKind kind) { return kind == ProxyKind::kSquid ? "SQUID" : "TINYPROXY"; }

std::string FindProxy(ProxyKind kind) {
  static const char* const kSquid[] = {"/usr/sbin/squid"};
  static const char* const kTinyproxy[] = {"/usr/bin/tinyproxy", "/usr/sbin/tinyproxy"};
  const bool squid = kind == ProxyKind::kSquid;
  for (const char* path : squid ? std::vector<const char*>(std::begin(kSquid), std::end(kSquid))
                                : std::vector<const char*>(std::begin(kTinyproxy), std::end(kTinyproxy))) {
    // The overload with an error code does not throw, so a path that cannot be examined counts as
    // absent.
    std::error_code error;
    if (fs::exists(path, error)) return path;
  }
  return "";
}

// The host name only this proxy's configuration knows: squid answers it with
// a redirect to the token, tinyproxy with its statistics page.
std::string IdentityHost(const std::string& token) { return token + ".invalid"; }

// With HTTP/1.0 and no keep-alive the proxy is expected to close after its answer, so Exchange
// need not wait out its 2 s. A refused connection leaves bytes empty, hence status 0 and no proof,
// which lets Start poll with this while the proxy comes up. *seen is written only on failure.
bool Proves(ProxyKind kind, int port, const std::string& token, std::string* seen) {
  const std::string host = IdentityHost(token);
  Received received = Exchange(port, "GET http://" + host + "/ HTTP/1.0\r\nHost: " + host + "\r\n\r\n", 2000);
  Answer answer = ParseAnswer(received.bytes);
  const bool proven =
      kind == ProxyKind::kSquid
          ? answer.status == 302 && answer.head.Header("Location").find("proven-" + token) != std::string::npos
          : answer.status == 200;
  if (!proven && seen) *seen = "status " + std::to_string(answer.status) + ": " + received.bytes.substr(0, 200);
  return proven;
}

// Each proxy logs into dir/access.log; run as root, both serve as an
// unprivileged user, so dir is writable by everyone.
std::string Configuration(ProxyKind kind, int port, const std::string& dir, const std::string& token) {
  const std::string p = std::to_string(port);
  // squid applies the first http_access rule that matches, so the identity denial must stand
  // before the loopback allowance. deny_info turns that denial into the 302 whose Location Proves
  // looks for. Caching is denied so that a repeated request goes to the server again.
  if (kind == ProxyKind::kSquid) {
    return "http_port 127.0.0.1:" + p +
           "\n"
           "pid_filename " +
           dir + "/squid.pid\ncache_log " + dir + "/cache.log\ncoredump_dir " + dir +
           "\n"
           "logformat quillon %rm %ru %>Hs auth=%{Proxy-Authorization}>h\n"
           "access_log stdio:" +
           dir +
           "/access.log quillon\n"
           "logfile_rotate 0\ncache deny all\ncache_mem 8 MB\npinger_enable off\nshutdown_lifetime 0 seconds\n"
           "icp_port 0\nhtcp_port 0\nsnmp_port 0\n"
           "acl loopback src 127.0.0.0/8\nacl identity dstdomain " +
           IdentityHost(token) + "\ndeny_info 302:http://proven-" + token +
           ".invalid/ identity\n"
           "http_access deny identity\nhttp_access allow loopback\nhttp_access deny all\n";
  }
  return "Port " + p + "\nListen 127.0.0.1\nBind 127.0.0.1\nTimeout 30\nUser nobody\nGroup nogroup\nLogFile \"" + dir +
         "/access.log\"\nLogLevel Connect\nPidFile \"" + dir +
         "/tinyproxy.pid\"\nMaxClients 20\nAllow 127.0.0.1\nStatHost \"" + IdentityHost(token) + "\"\n";
}

// -N for squid and -d for tinyproxy keep the program in the foreground. If it went into the
// background, the spawned process would end at once and Start would take the proxy for exited.
std::vector<std::string> Command(ProxyKind kind, const std::string& program, const std::string& config) {
  if (kind == ProxyKind::kSquid) return {program, "-N", "-d", "1", "-f", config};
  return {program, "-d", "-c", config};
}

}  // namespace

const char* ProxyKindName(ProxyKind kind) { return kind == ProxyKind::kSquid ? "squid" : "tinyproxy"; }

RealProxyServer::RealProxyServer(ProxyKind, int port) : port_(port) {}

// Lets go of the process before the directory it logs into. Defined here because unique_ptr needs
// ChildProcess and TempDir as complete types to delete them, and the header only declares them.
RealProxyServer::~RealProxyServer() {
  process_.reset();
  work_.reset();
}

std::string RealProxyServer::Url(const std::string& credentials) const {
  return "http://" + (credentials.empty() ? std::string() : credentials + "@") + "127.0.0.1:" + std::to_string(port_);
}

std::string RealProxyServer::Log() const {
  std::string text = ReadFile(log_ + "/access.log");
  // Keeps the last 8192 bytes: of 10000, those from offset 1808 on, so the first line may be cut.
  return text.size() > 8192 ? text.substr(text.size() - 8192) : text;
}

std::string RealProxyServer::LogLines(const std::string& text) const {
  return LinesHolding(log_ + "/access.log", text);
}

std::unique_ptr<RealProxyServer> RealProxyServer::Start(ProxyKind kind, std::string* whyNot) {
  const std::string name = ProxyKindName(kind);
  const std::string prefix = std::string("QUILLON_TEST_") + EnvironmentName(kind);
  auto fail = [&](const std::string& reason) {
    if (whyNot) *whyNot = name + ": " + reason;
    return std::unique_ptr<RealProxyServer>();
  };
  // Checked first, so "off" also overrides a proxy handed over by URL.
  if (Environment("QUILLON_TEST_REAL_SERVERS") == "off") return fail("real servers are switched off");
  const std::string given = Environment(prefix + "_URL");
  if (!given.empty()) {
    const std::string start = "http://127.0.0.1:";
    const int port = given.compare(0, start.size(), start) == 0 ? std::atoi(given.c_str() + start.size()) : 0;
    if (port <= 0 || port > 65535) return fail(prefix + "_URL must be http://127.0.0.1:PORT");
    std::string seen;
    if (!Proves(kind, port, Environment(prefix + "_IDENTITY"), &seen))
      return fail("the proxy at " + given + " is not the one launched for this run: " + seen);
    std::unique_ptr<RealProxyServer> proxy(new RealProxyServer(kind, port));
    proxy->log_ = Environment(prefix + "_LOGS");
    return proxy;
  }
  if (!ChildProcess::Supported()) return fail("this build does not start programs; set " + prefix + "_URL");
  const std::string program = FindProxy(kind);
  if (program.empty()) return fail("not installed");
  auto work = std::make_unique<TempDir>("quillon-" + name);
  if (work->Path().empty()) return fail("cannot make a temporary directory");
  std::error_code error;
  fs::permissions(work->Path(), fs::perms::all, error);
  std::random_device entropy;
  // Draws of 12 and 34 give "q12x34". A fresh token for each launch keeps another proxy that
  // happens to hold the port from passing as this one.
  const std::string token = "q" + std::to_string(entropy()) + "x" + std::to_string(entropy());
  std::unique_ptr<RealProxyServer> proxy(new RealProxyServer(kind, 0));
  // Taken before the move below, which leaves work null.
  proxy->log_ = work->Path();
  proxy->work_ = std::move(work);
  std::string seen = "nothing";
  for (int attempt = 0; attempt < kLaunchAttempts; ++attempt) {
    const int port = FreeLoopbackPort();
    if (port == 0) return fail("no free port");
    const std::string config = proxy->work_->File(name + ".conf");
    if (!WriteFile(config, Configuration(kind, port, proxy->work_->Path(), token)))
      return fail("cannot write " + config);
    std::string reason;
    proxy->process_ = ChildProcess::Spawn(Command(kind, program, config), proxy->work_->File("output.log"), &reason);
    if (!proxy->process_) return fail(reason);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kStartupMilliseconds);
    while (proxy->process_->Running() && std::chrono::steady_clock::now() < deadline) {
      if (Proves(kind, port, token, &seen)) {
        proxy->port_ = port;
        return proxy;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // Asked before the reset, which drops the pointer. Only a proxy that exited, perhaps because
    // its port was taken, is tried again; one still running has already had its full 30 s.
    const bool exited = !proxy->process_->Running();
    proxy->process_.reset();
    if (!exited) break;
  }
  // The output is read while proxy still owns the directory; both go when this returns.
  return fail("did not prove itself within 30 s (last seen " + seen + "); its output:\n" +
              ReadFile(proxy->work_->File("output.log")) + ReadFile(proxy->work_->File("cache.log")));
}

}  // namespace ql::test
