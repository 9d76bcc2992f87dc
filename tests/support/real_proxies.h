// Real HTTP proxies for the proxy tests: squid and tinyproxy, each started on
// a free loopback port with a configuration written at test time, logging
// every request (squid also the Proxy-Authorization it was sent). A proxy
// counts as up once it proves itself: asked for a host only its own
// configuration knows, it answers with a token only this test knows.
//
// Under wine, where programs cannot be started, the native launcher hands
// them over: QUILLON_TEST_<KIND>_URL (http://127.0.0.1:PORT),
// QUILLON_TEST_<KIND>_LOGS (the directory of access.log) and
// QUILLON_TEST_<KIND>_IDENTITY (the token), <KIND> SQUID or TINYPROXY.
#pragma once

#include <memory>
#include <ostream>
#include <string>

namespace ql::test {

class ChildProcess;
class TempDir;

enum class ProxyKind { kSquid, kTinyproxy };
const char* ProxyKindName(ProxyKind kind);
inline void PrintTo(ProxyKind kind, std::ostream* out) { *out << ProxyKindName(kind); }

class RealProxyServer {
 public:
  // Null with the reason in *whyNot when the proxy is neither handed over
  // nor installed, or it did not prove itself.
  static std::unique_ptr<RealProxyServer> Start(ProxyKind kind, std::string* whyNot);
  ~RealProxyServer();
  RealProxyServer(const RealProxyServer&) = delete;
  RealProxyServer& operator=(const RealProxyServer&) = delete;

  int Port() const { return port_; }
  // "http://[credentials@]127.0.0.1:PORT"
  std::string Url(const std::string& credentials = "") const;
  // The log's lines that contain text, whole.
  std::string LogLines(const std::string& text) const;
  std::string Log() const;

 private:
  RealProxyServer(ProxyKind kind, int port);
  int port_;
  std::string log_;
  std::unique_ptr<TempDir> work_;
  std::unique_ptr<ChildProcess> process_;
};

}  // namespace ql::test
