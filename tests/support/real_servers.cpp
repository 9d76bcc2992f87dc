#include "support/real_servers.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>
#include <utility>

#include "support/child_process.h"
#include "support/loopback_client.h"
#include "support/real_server_configs.h"
#include "support/temp_dir.h"

namespace ql::test {
namespace {

namespace fs = std::filesystem;
constexpr int kLaunchAttempts = 3;
constexpr int kStartupMilliseconds = 15000;

const char* EnvironmentName(ServerKind kind) {
  switch (kind) {
    case ServerKind::kNginx: return "NGINX";
    case ServerKind::kLighttpd: return "LIGHTTPD";
    case ServerKind::kLighttpdStock: return "LIGHTTPD_STOCK";
    case ServerKind::kPythonHttpServer: return "PYTHON";
    case ServerKind::kQuillonServe: return "QUILLON_SERVE";
  }
  return "";
}

std::string Environment(const std::string& name) {
  const char* value = std::getenv(name.c_str());
  return value ? std::string(value) : std::string();
}

// The port of "http://127.0.0.1:PORT"; 0 for anything else, so a test never
// talks to a server off this machine.
int LoopbackPort(const std::string& url) {
  const std::string prefix = "http://127.0.0.1:";
  if (url.compare(0, prefix.size(), prefix) != 0) return 0;
  std::string digits = url.substr(prefix.size());
  if (!digits.empty() && digits.back() == '/') digits.pop_back();
  if (digits.empty() || digits.size() > 5 || digits.find_first_not_of("0123456789") != std::string::npos) {
    return 0;
  }
  int port = std::atoi(digits.c_str());
  return port > 0 && port < 65536 ? port : 0;
}

int ReadPortFile(const std::string& path) {
  std::string text = ReadFile(path);
  if (text.empty() || text.back() != '\n') return 0;  // not completely written yet
  return std::atoi(text.c_str());
}

bool Accepts(int port) {
  LoopbackClient client(port);
  return client.Connected();
}

}  // namespace

const char* ServerKindName(ServerKind kind) {
  switch (kind) {
    case ServerKind::kNginx: return "nginx";
    case ServerKind::kLighttpd: return "lighttpd";
    case ServerKind::kLighttpdStock: return "lighttpd-stock";
    case ServerKind::kPythonHttpServer: return "python-http.server";
    case ServerKind::kQuillonServe: return "quillon-serve";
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
  std::string log = logPath_.empty() ? std::string() : ReadFile(logPath_);
  if (work_) {
    std::string errors = ReadFile(work_->File("error.log"));
    if (!errors.empty()) log += (log.empty() ? "" : "\n") + errors;
  }
  return log;
}

std::unique_ptr<RealServer> RealServer::Start(ServerKind kind, std::string* whyNot) {
  const std::string name = ServerKindName(kind);
  const std::string prefix = std::string("QUILLON_TEST_") + EnvironmentName(kind);
  auto fail = [&](const std::string& reason) {
    if (whyNot) *whyNot = name + ": " + reason;
    return std::unique_ptr<RealServer>();
  };
  if (Environment("QUILLON_TEST_REAL_SERVERS") == "off") return fail("real servers are switched off");

  const std::string givenUrl = Environment(prefix + "_URL");
  if (!givenUrl.empty()) {
    int port = LoopbackPort(givenUrl);
    std::string root = Environment(prefix + "_ROOT");
    if (port == 0) return fail(prefix + "_URL must be http://127.0.0.1:PORT, not " + givenUrl);
    if (root.empty()) return fail(prefix + "_URL is set but " + prefix + "_ROOT is not");
    return std::unique_ptr<RealServer>(new RealServer(kind, port, root));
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
  server->logPath_ = work->File("output.log");
  server->work_ = std::move(work);
  // Another program may take the chosen port before the server binds it, so
  // a server that exits while starting is tried again on a new port.
  for (int attempt = 0; attempt < kLaunchAttempts; ++attempt) {
    LaunchPlan plan;
    std::string reason;
    int port = 0;
    if (kind != ServerKind::kQuillonServe && (port = FreeLoopbackPort()) == 0) return fail("no free port");
    if (!PlanLaunch(kind, program, port, root, server->work_->Path(), &plan, &reason)) return fail(reason);
    if (!plan.portFile.empty()) fs::remove(plan.portFile, error);
    server->process_ = ChildProcess::Spawn(plan.argv, server->logPath_, &reason);
    if (!server->process_) return fail(reason);

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kStartupMilliseconds);
    while (server->process_->Running() && std::chrono::steady_clock::now() < deadline) {
      if (port == 0) port = ReadPortFile(plan.portFile);
      if (port != 0 && Accepts(port)) {
        server->port_ = port;
        return server;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    server->process_.reset();
  }
  return fail("did not start; its log:\n" + server->Log());
}

}  // namespace ql::test
