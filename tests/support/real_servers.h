// Real HTTP servers for the interoperability tests: nginx, lighttpd, Apache
// httpd, Python's http.server and tools/serve/quillon-serve.py, each serving a
// directory on a free loopback port. Start one per test or per suite:
//
//   std::string whyNot;
//   auto server = RealServer::Start(ServerKind::kNginx, &whyNot);
//   if (!server) GTEST_SKIP() << whyNot;
//   WriteFile(server->File("a.bin"), bytes);  // then open server->Url("/a.bin")
//
// A run that cannot start programs (the Windows build under wine) is given
// servers started natively instead, through two environment variables per
// kind: QUILLON_TEST_<KIND>_URL (http://127.0.0.1:PORT) and
// QUILLON_TEST_<KIND>_ROOT (the directory it serves, writable by the test),
// with <KIND> one of NGINX, NGINX_TLS, LIGHTTPD, LIGHTTPD_STOCK, APACHE, PYTHON,
// QUILLON_SERVE, and optionally QUILLON_TEST_<KIND>_IDENTITY ("PATH TOKEN"), a file the
// server must serve with exactly that token, else the test fails, and
// QUILLON_TEST_<KIND>_LOGS, the directory of its logs. Such a
// server is shared, so tests should give their files names of their own.
//
// A server started here counts as up only once it serves a file written for
// it alone: something accepting on its port may be another test's server.
// Log() gives its output, request log and error log for failure messages.
// QUILLON_TEST_REAL_SERVERS=off skips every real server.
//
// kNginxTls is nginx serving the same root over TLS on one port per
// TlsEndpoint, with certificates made for it by tools/serve/make-test-certs.sh
// (its URL is a plain HTTP port of the same nginx, which proves the server's
// identity). Handed over, it also takes QUILLON_TEST_NGINX_TLS_CA (the test
// CA's PEM file) and QUILLON_TEST_NGINX_TLS_<ENDPOINT>_PORT for each of
// TRUSTED, TLS12, EXPIRED, OTHER_NAME and SELF_SIGNED.
#pragma once

#include <memory>
#include <ostream>
#include <string>

namespace ql::test {

class ChildProcess;
class TempDir;

// kLighttpd is configured to honour ranges in HTTP/1.0 requests; kLighttpdStock
// keeps lighttpd's default, which answers them with 200 and the whole file.
// kApache is Apache httpd (one process, its threads serving) with its stock
// file handling: an ETag from the time and size, weak while the file is less
// than a second old. Files whose names start with kApacheNoETagPrefix come
// with no ETag at all (FileETag None), so only Last-Modified tells their
// version. Its request log shows each request's Range and If-Range and each
// answer's ETag and Last-Modified. Started by root, it serves as user and
// group 65534, so the files it serves must be readable by others.
enum class ServerKind { kNginx, kLighttpd, kLighttpdStock, kPythonHttpServer, kQuillonServe, kNginxTls, kApache };
constexpr char kApacheNoETagPrefix[] = "no-etag-";

// The TLS ports of kNginxTls, one per certificate: every one but kSelfSigned
// is signed by the test CA, and every one but kOtherName names localhost and
// 127.0.0.1. kTrustedTls12 speaks TLS 1.2 only, whose records show their
// type on the wire.
enum class TlsEndpoint { kTrusted, kTrustedTls12, kExpired, kOtherName, kSelfSigned };
constexpr int kTlsEndpoints = 5;
const char* TlsEndpointName(TlsEndpoint endpoint);

const char* ServerKindName(ServerKind kind);
// Lets GoogleTest print a kind by name in parameterised test names and messages.
inline void PrintTo(ServerKind kind, std::ostream* out) { *out << ServerKindName(kind); }
// Whether the kind answers a byte range in an HTTP/1.0 request with 206.
bool ServesRanges(ServerKind kind);

class RealServer {
 public:
  // Null, with the reason in *whyNot, when the kind is neither given by the
  // environment nor installed, or it did not come up.
  static std::unique_ptr<RealServer> Start(ServerKind kind, std::string* whyNot);
  ~RealServer();  // stops a server started here and removes its directory
  RealServer(const RealServer&) = delete;
  RealServer& operator=(const RealServer&) = delete;

  ServerKind Kind() const { return kind_; }
  int Port() const { return port_; }
  std::string Url(const std::string& path) const;
  const std::string& Root() const { return root_; }
  std::string File(const std::string& name) const { return root_ + "/" + name; }
  // True when started by this process, false when taken from the environment.
  bool Launched() const { return process_ != nullptr; }
  // What the server wrote to its log so far, for failure messages.
  std::string Log() const;
  // The request log's lines that contain text (a file's name, say), whole:
  // a server shared by a run logs every test's requests.
  std::string RequestLines(const std::string& text) const;
  // kNginxTls only: the port of an endpoint, and the test CA's PEM file as a
  // path this build's programs can open.
  int TlsPort(TlsEndpoint endpoint) const { return tlsPorts_[static_cast<int>(endpoint)]; }
  const std::string& CaFile() const { return caFile_; }

 private:
  RealServer(ServerKind kind, int port, std::string root);

  ServerKind kind_;
  int port_;
  std::string root_;
  std::string logDir_;  // output.log, access.log, error.log
  int tlsPorts_[kTlsEndpoints] = {};
  std::string caFile_;
  std::unique_ptr<TempDir> work_;
  std::unique_ptr<ChildProcess> process_;
};

}  // namespace ql::test
