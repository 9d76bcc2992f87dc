#include "support/real_servers.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <thread>
#include <utility>

#include <gtest/gtest.h>

#include "support/child_process.h"
#include "support/loopback_client.h"
#include "support/real_server_configs.h"
#include "support/temp_dir.h"

namespace ql::test {
namespace {

namespace fs = std::filesystem;
constexpr int kLaunchAttempts = 3;
// Generous: a loaded machine running sanitized tests in parallel starts
// Python slowly, and the wait ends as soon as the server proves itself.
constexpr int kStartupMilliseconds = 30000;

const char* EnvironmentName(ServerKind kind) {
  switch (kind) {
    case ServerKind::kNginx: return "NGINX";
    case ServerKind::kLighttpd: return "LIGHTTPD";
    case ServerKind::kLighttpdStock: return "LIGHTTPD_STOCK";
    case ServerKind::kPythonHttpServer: return "PYTHON";
    case ServerKind::kQuillonServe: return "QUILLON_SERVE";
    case ServerKind::kNginxTls: return "NGINX_TLS";
    case ServerKind::kApache: return "APACHE";
  }
  return "";
}

const char* TlsEndpointEnvironmentName(TlsEndpoint endpoint) {
  switch (endpoint) {
    case TlsEndpoint::kTrusted: return "TRUSTED";
    case TlsEndpoint::kTrustedTls12: return "TLS12";
    case TlsEndpoint::kExpired: return "EXPIRED";
    case TlsEndpoint::kOtherName: return "OTHER_NAME";
    case TlsEndpoint::kSelfSigned: return "SELF_SIGNED";
  }
  return "";
}

std::string Environment(const std::string& name) {
  const char* value = std::getenv(name.c_str());
  return value ? std::string(value) : std::string();
}

int PortNumber(const std::string& digits) {
  if (digits.empty() || digits.size() > 5 || digits.find_first_not_of("0123456789") != std::string::npos) return 0;
  int port = std::atoi(digits.c_str());
  return port > 0 && port < 65536 ? port : 0;
}

// The port of "http://127.0.0.1:PORT"; 0 for anything else, so a test never
// talks to a server off this machine.
int LoopbackPort(const std::string& url) {
  const std::string prefix = "http://127.0.0.1:";
  if (url.compare(0, prefix.size(), prefix) != 0) return 0;
  std::string digits = url.substr(prefix.size());
  if (!digits.empty() && digits.back() == '/') digits.pop_back();
  return PortNumber(digits);
}

// A path handed over by a native launcher, as this build's programs open it:
// under wine the Linux root is drive Z:.
std::string ProgramPath(const std::string& path) {
#if defined(_WIN32)
  if (!path.empty() && path[0] == '/') {
    std::string windows = "Z:" + path;
    for (char& c : windows)
      if (c == '/') c = '\\';
    return windows;
  }
#endif
  return path;
}

// Runs make-test-certs.sh into dir; empty, or why there are no certificates.
constexpr int kCertificateMilliseconds = 60000;
std::string MakeCertificates(const std::string& dir, const std::string& logPath) {
  const std::string openssl = FindOpenSsl();
  if (openssl.empty()) return "openssl is not installed";
  std::string reason;
  auto maker = ChildProcess::Spawn({"/bin/bash", CertificateScript(), dir, openssl}, logPath, &reason);
  if (!maker) return reason;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kCertificateMilliseconds);
  while (maker->Running() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (maker->Running())
    return "the certificates were not made within " + std::to_string(kCertificateMilliseconds / 1000) + " s";
  std::error_code error;
  if (!fs::exists(dir + "/complete", error)) return "the certificates could not be made: " + ReadFile(logPath);
  return "";
}

int ReadPortFile(const std::string& path) {
  std::string text = ReadFile(path);
  if (text.empty() || text.back() != '\n') return 0;  // not completely written yet
  return std::atoi(text.c_str());
}

// Something accepting on the port proves nothing: under parallel runs it may
// be another test's server that took the port first. A server is ours once
// it serves the file only we wrote, with the token only we know.
const char kIdentityFile[] = "quillon-identity.txt";
constexpr int kIdentityFetchMilliseconds = 2000;

std::string NewIdentityToken(const std::string& kind) {
  static std::atomic<unsigned> counter{0};
  std::random_device entropy;
  return kind + "-" + std::to_string(entropy()) + "-" + std::to_string(entropy()) + "-" + std::to_string(++counter);
}

// What the server on port answered for path: the status and the body, or a
// description of the failure.
struct IdentityAnswer {
  bool proven = false;
  std::string seen;
};

IdentityAnswer AskIdentity(int port, const std::string& path, const std::string& token) {
  Received received = Exchange(port, "GET " + path + " HTTP/1.0\r\nhost:127.0.0.1:" + std::to_string(port) + "\r\n\r\n",
                               kIdentityFetchMilliseconds);
  IdentityAnswer result;
  if (received.bytes.empty()) {
    result.seen =
        std::string("no answer (") + EndName(received.end) + ", error " + std::to_string(received.error) + ")";
    return result;
  }
  Answer answer = ParseAnswer(received.bytes);
  result.proven = answer.status == 200 && answer.body == token;
  if (!result.proven) {
    result.seen = "status " + std::to_string(answer.status) + ", " + std::to_string(received.bytes.size()) +
                  " bytes: " + received.bytes.substr(0, 200);
  }
  return result;
}

}  // namespace

const char* ServerKindName(ServerKind kind) {
  switch (kind) {
    case ServerKind::kNginx: return "nginx";
    case ServerKind::kLighttpd: return "lighttpd";
    case ServerKind::kLighttpdStock: return "lighttpd-stock";
    case ServerKind::kPythonHttpServer: return "python-http.server";
    case ServerKind::kQuillonServe: return "quillon-serve";
    case ServerKind::kNginxTls: return "nginx-tls";
    case ServerKind::kApache: return "apache";
  }
  return "?";
}

const char* TlsEndpointName(TlsEndpoint endpoint) {
  switch (endpoint) {
    case TlsEndpoint::kTrusted: return "trusted";
    case TlsEndpoint::kTrustedTls12: return "trusted-tls1.2";
    case TlsEndpoint::kExpired: return "expired";
    case TlsEndpoint::kOtherName: return "other-name";
    case TlsEndpoint::kSelfSigned: return "self-signed";
  }
  return "?";
}

bool ServesRanges(ServerKind kind) {
  return kind != ServerKind::kPythonHttpServer && kind != ServerKind::kLighttpdStock;
}

RealServer::RealServer(ServerKind kind, int port, std::string root)
    : kind_(kind), port_(port), root_(std::move(root)) {}

RealServer::~RealServer() {
  process_.reset();
  work_.reset();
}

std::string RealServer::Url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}

std::string RealServer::Log() const {
  std::string log;
  auto add = [&log](const std::string& title, const std::string& path) {
    std::string text = ReadFile(path);
    // A server shared by a whole run logs every test's requests: the end is
    // what a failure needs.
    constexpr std::size_t kTail = 8192;
    if (text.size() > kTail) {
      text = "(earlier lines left out)\n" + text.substr(text.find('\n', text.size() - kTail) + 1);
    }
    if (!text.empty()) log += "--- " + title + "\n" + text + (text.back() == '\n' ? "" : "\n");
  };
  // The Python servers log each request to their output, nginx, lighttpd and
  // Apache to an access log of their own.
  if (!logDir_.empty()) {
    add("output", logDir_ + "/output.log");
    add("requests", logDir_ + "/access.log");
    add("errors", logDir_ + "/error.log");
  }
  return log.empty() ? "(the server logged nothing)" : log;
}

std::string RealServer::RequestLines(const std::string& text) const {
  if (logDir_.empty()) return std::string();
  return LinesHolding(logDir_ + "/access.log", text);
}

std::unique_ptr<RealServer> RealServer::Start(ServerKind kind, std::string* whyNot) {
  const std::string name = ServerKindName(kind);
  const std::string prefix = std::string("QUILLON_TEST_") + EnvironmentName(kind);
  auto fail = [&](const std::string& reason) {
    if (whyNot) *whyNot = name + ": " + reason;
    return std::unique_ptr<RealServer>();
  };
  if (Environment("QUILLON_TEST_REAL_SERVERS") == "off") return fail("real servers are switched off");
  // Under CTest every test is told its labels; one that needs a real server
  // must carry the label that lets `ctest -LE real-server` leave it out.
  const std::string labels = Environment("QUILLON_TEST_LABELS");
  if (!labels.empty() && labels.find("real-server") == std::string::npos) {
    ADD_FAILURE() << "this test starts a real server but lacks the real-server label; "
                     "add its suite to tests/test_labels.cmake.in";
  }

  const std::string givenUrl = Environment(prefix + "_URL");
  if (!givenUrl.empty()) {
    int port = LoopbackPort(givenUrl);
    std::string root = Environment(prefix + "_ROOT");
    if (port == 0) return fail(prefix + "_URL must be http://127.0.0.1:PORT, not " + givenUrl);
    if (root.empty()) return fail(prefix + "_URL is set but " + prefix + "_ROOT is not");
    // "PATH TOKEN": the file the launcher wrote for this server alone.
    const std::string identity = Environment(prefix + "_IDENTITY");
    const std::size_t space = identity.find(' ');
    if (space != std::string::npos) {
      IdentityAnswer answer = AskIdentity(port, identity.substr(0, space), identity.substr(space + 1));
      if (!answer.proven) {
        const std::string reason =
            "the server at " + givenUrl + " is not the one launched for this run: " + answer.seen;
        ADD_FAILURE() << name << ": " << reason;
        return fail(reason);
      }
    }
    std::unique_ptr<RealServer> server(new RealServer(kind, port, root));
    server->logDir_ = Environment(prefix + "_LOGS");
    if (kind == ServerKind::kNginxTls) {
      const std::string ca = Environment(prefix + "_CA");
      if (ca.empty()) return fail(prefix + "_URL is set but " + prefix + "_CA is not");
      server->caFile_ = ProgramPath(ca);
      for (int i = 0; i < kTlsEndpoints; ++i) {
        const std::string variable = prefix + "_" + TlsEndpointEnvironmentName(static_cast<TlsEndpoint>(i)) + "_PORT";
        server->tlsPorts_[i] = PortNumber(Environment(variable));
        if (server->tlsPorts_[i] == 0) return fail(variable + " must be a port number");
      }
    }
    return server;
  }
  if (!ChildProcess::Supported()) {
    return fail("this build does not start servers; set " + prefix + "_URL and " + prefix + "_ROOT");
  }
  const std::string program = FindProgram(kind);
  if (program.empty()) return fail("not installed");

  auto work = std::make_unique<TempDir>("quillon-" + name);
  if (work->Path().empty()) return fail("cannot make a temporary directory");
  const std::string root = work->File("root");
  std::error_code error;
  fs::create_directory(root, error);
  if (error) return fail("cannot make " + root);

  std::unique_ptr<RealServer> server(new RealServer(kind, 0, root));
  server->logDir_ = work->Path();
  server->work_ = std::move(work);
  const std::string token = NewIdentityToken(name);
  if (!WriteFile(server->File(kIdentityFile), token)) return fail("cannot write " + server->File(kIdentityFile));
  std::string certs;
  if (kind == ServerKind::kNginxTls) {
    certs = server->work_->File("certs");
    std::string problem = MakeCertificates(certs, server->logDir_ + "/certificates.log");
    if (!problem.empty()) return fail(problem);
    server->caFile_ = certs + "/ca.pem";
  }
  std::string seen;
  // Another program may take the chosen port before the server binds it, so
  // a server that exits while starting is tried again on a new port.
  for (int attempt = 0; attempt < kLaunchAttempts; ++attempt) {
    LaunchPlan plan;
    std::string reason;
    int port = 0;
    if (kind != ServerKind::kQuillonServe && (port = FreeLoopbackPort()) == 0) return fail("no free port");
    if (!PlanLaunch(kind, program, port, root, server->work_->Path(), certs, &plan, &reason)) return fail(reason);
    for (std::size_t i = 0; i < plan.tlsPorts.size() && i < kTlsEndpoints; ++i) server->tlsPorts_[i] = plan.tlsPorts[i];
    if (!plan.portFile.empty()) fs::remove(plan.portFile, error);
    server->process_ = ChildProcess::Spawn(plan.argv, server->logDir_ + "/output.log", &reason);
    if (!server->process_) return fail(reason);

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kStartupMilliseconds);
    while (server->process_->Running() && std::chrono::steady_clock::now() < deadline) {
      if (port == 0) port = ReadPortFile(plan.portFile);
      if (port != 0) {
        IdentityAnswer answer = AskIdentity(port, std::string("/") + kIdentityFile, token);
        if (answer.proven) {
          server->port_ = port;
          return server;
        }
        seen = "port " + std::to_string(port) + ": " + answer.seen;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    const bool exited = !server->process_->Running();
    server->process_.reset();
    if (!exited) break;  // it ran for the whole startup time without proving itself
  }
  return fail("did not prove it serves its own directory within " + std::to_string(kStartupMilliseconds / 1000) +
              " s (last seen " + (seen.empty() ? std::string("nothing") : seen) + "); its log:\n" + server->Log());
}

}  // namespace ql::test
