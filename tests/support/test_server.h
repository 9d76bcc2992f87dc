// A scriptable HTTP server on 127.0.0.1 (or [::1]) for the library's tests. Each
// accepted connection takes the next script from the queue (Expect), in the
// order of acceptance; when the queue is empty, the handler answers (set by
// SetHandler, SetRequestHandler or ServeResource), or a 599 status when there
// is none. A script may read further requests on its connection (ReadRequest,
// ServeNextRequest). The exact bytes of every request head are recorded.
// Destruction stops every connection within a fraction of a second and joins
// all threads.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/platform.h"
#include "platform/resolver.h"
#include "support/resource.h"
#include "support/resource_handler.h"
#include "support/script.h"
#include "support/served_request.h"
#include "support/stop_signal.h"

namespace ql::test {

class TestServer {
 public:
  // Answers a request whose head has been read (the first on its connection,
  // or one a script's ServeNextRequest read): the request's bytes and the
  // connection's number (0 for the first accepted). Runs on the
  // connection's thread, so it must be safe to call concurrently.
  using Handler = std::function<Script(const std::string& request, int connection)>;

  // Which loopback address the server listens on. Scripts that wait until
  // the client has acknowledged every byte (a reset after delivery) only
  // wait on IPv4, where the kernel's table of connections is read.
  enum class Loopback { kIpv4, kIpv6 };

  // Listening at once; a failure to listen fails the current test.
  explicit TestServer(Loopback loopback = Loopback::kIpv4);
  ~TestServer();
  TestServer(const TestServer&) = delete;
  TestServer& operator=(const TestServer&) = delete;

  int Port() const { return port_; }
  // "http://127.0.0.1:PORT" (or "http://[::1]:PORT") followed by path.
  std::string Url(const std::string& path) const;
  // "127.0.0.1:PORT" or "[::1]:PORT", the value the library puts in its host header.
  std::string HostAndPort() const;

  void Expect(Script script);
  void SetHandler(Handler handler);
  // As SetHandler, with the request's place on its connection and on the server.
  void SetRequestHandler(RequestHandler handler);
  // Serves one resource at every path (or only at options.path) through the handler.
  void ServeResource(std::string bytes, ResourceOptions options = ResourceOptions());
  void ServeResource(std::shared_ptr<const Resource> resource, ResourceOptions options = ResourceOptions());

  // Request heads in the order they were read.
  std::vector<std::string> Requests() const;
  // The same heads, each with its connection and its numbers.
  std::vector<ServedRequest> RequestLog() const;
  // How many requests were read on that connection (0 for the first
  // accepted), a connection that sent nothing counting none; not forgotten
  // by ClearRequests.
  int RequestsOn(int connection) const;
  // Forgets the recorded heads, so long runs keep memory flat; counts go on.
  void ClearRequests();
  bool WaitForRequests(std::size_t count, int timeoutMilliseconds) const;
  int Connections() const;
  bool WaitForConnections(int count, int timeoutMilliseconds) const;
  // True once no accepted connection is being served any more: every script
  // has ended, and every silence has seen its client go away. A connection
  // waiting for a further request is served until the client closes it or
  // the head timeout passes.
  bool WaitForIdle(int timeoutMilliseconds) const;
  std::size_t PendingScripts() const;
  // How many of the connections accepted so far the client still holds
  // open, as the kernel's table of TCP connections lists them: a client
  // that closed a connection (after a failed answer too) no longer counts,
  // whether or not the server has closed its end. -1 on [::1], or where the
  // table cannot be read.
  int ConnectionsLeftOpenByClient() const;

  // What the destructor does; later calls do nothing.
  void Stop();

 private:
  struct Connection {
    std::thread thread;
    std::atomic<bool> done{false};
  };

  void AcceptLoop(platform::SocketHandle listener);
  void Serve(platform::SocketHandle socket, const platform::SocketAddressV4& peer, int index,
             std::unique_ptr<Script> script);
  ServedRequest RecordRequest(std::string request, int connection);
  Script Answer(const ServedRequest& request);
  void Reap(bool all);

  // The listening address, or one to connect to it.
  platform::SocketAddress Address() const;

  const Loopback loopback_;
  platform::SocketHandle listener_ = platform::kInvalidSocket;
  int port_ = 0;
  StopSignal stop_;
  std::thread acceptThread_;

  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::deque<Script> scripts_;
  RequestHandler handler_;
  std::vector<ServedRequest> requests_;
  std::map<int, int> requestsOn_;  // connection -> requests read on it
  int requestNumber_ = 0;
  int connections_ = 0;
  int active_ = 0;
  std::vector<platform::SocketAddressV4> peers_;  // the client's end of each accepted connection
  bool stopped_ = false;
  std::list<Connection> serving_;  // touched by the accept thread and by Stop after it ends
};

}  // namespace ql::test
