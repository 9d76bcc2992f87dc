/*
 * Runs a loopback HTTP server on one accept thread plus one thread per accepted connection, with
 * scripts as its answers. AcceptLoop numbers a connection, takes the next queued script for it and
 * starts Serve, which reads and records request heads and runs scripts until the connection ends.
 * The script queue, the handler, the counters and the request log are shared with the test's
 * thread under mutex_, and changed_ wakes the WaitFor methods when they may have something new to
 * see. serving_ has no lock: it belongs to the accept thread until Stop has joined that thread.
 */
#include "support/test_server.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>

#include "support/loopback_address.h"
#include <utility>

#include "support/request_head.h"
#include "support/server_connection.h"
#include "support/tcp_queues.h"

namespace ql::test {
namespace {

namespace pf = ql::platform;

Script Unscripted() { return Script::Respond(599, "", ""); }

}  // namespace

TestServer::TestServer(Loopback loopback) : loopback_(loopback) {
  pf::SocketAddress address = Address();
  const char* name = loopback_ == Loopback::kIpv6 ? "[::1]" : "127.0.0.1";
  listener_ = pf::SocketOpen(address.family(), pf::kSockStream, 0);
  if (listener_ == pf::kInvalidSocket) {
    ADD_FAILURE() << "test server: socket failed on " << name << ", error " << pf::SocketError();
    return;
  }
  int length = address.length;
  // port_ is still 0 here, so Address() asks the system for a free port, and SocketGetName writes
  // the chosen one back into address.
  if (pf::SocketBind(listener_, &address.v4, address.length) != 0 ||
      pf::SocketGetName(listener_, &address.v4, &length) != 0 || pf::SocketListen(listener_, 128) != 0) {
    // The error is read before SocketClose, which could replace it.
    ADD_FAILURE() << "test server: cannot listen on " << name << ", error " << pf::SocketError();
    pf::SocketClose(listener_);
    listener_ = pf::kInvalidSocket;
    return;
  }
  port_ = pf::NetToHostShort(address.v4.port);
  // Started last, when port_ is known. The loop gets the handle by value, so it does not read
  // listener_, which Stop may change while the thread still runs.
  acceptThread_ = std::thread(&TestServer::AcceptLoop, this, listener_);
}

pf::SocketAddress TestServer::Address() const {
  pf::SocketAddress address;
  if (loopback_ == Loopback::kIpv6) {
    address.v6.family = pf::kAfInet6;
    address.v6.address[15] = 1;
    address.length = sizeof address.v6;
  } else {
    address.v4 = LoopbackAddress(0);
    address.length = sizeof address.v4;
  }
  address.SetPort(port_);
  return address;
}

TestServer::~TestServer() { Stop(); }

std::string TestServer::Url(const std::string& path) const { return "http://" + HostAndPort() + path; }

std::string TestServer::HostAndPort() const {
  return (loopback_ == Loopback::kIpv6 ? "[::1]:" : "127.0.0.1:") + std::to_string(port_);
}

// The script is taken at acceptance, not when the head arrives, so one queued after a connection
// was accepted goes to a later connection.
void TestServer::Expect(Script script) {
  std::lock_guard<std::mutex> guard(mutex_);
  scripts_.push_back(std::move(script));
}

void TestServer::SetHandler(Handler handler) {
  RequestHandler wrapped;
  // An empty handler is passed on as empty. Wrapped, it would look set and throw when called, and
  // Answer could not fall back to the 599.
  if (handler) {
    wrapped = [handler](const ServedRequest& request) { return handler(request.bytes, request.connection); };
  }
  SetRequestHandler(std::move(wrapped));
}

void TestServer::SetRequestHandler(RequestHandler handler) {
  std::lock_guard<std::mutex> guard(mutex_);
  handler_ = std::move(handler);
}

void TestServer::ServeResource(std::string bytes, ResourceOptions options) {
  ServeResource(std::make_shared<const Resource>(Resource::FromBytes(std::move(bytes))), std::move(options));
}

void TestServer::ServeResource(std::shared_ptr<const Resource> resource, ResourceOptions options) {
  SetRequestHandler(MakeResourceRequestHandler(std::move(resource), std::move(options)));
}

std::vector<std::string> TestServer::Requests() const {
  std::lock_guard<std::mutex> guard(mutex_);
  std::vector<std::string> heads;
  heads.reserve(requests_.size());
  for (const ServedRequest& request : requests_) heads.push_back(request.bytes);
  return heads;
}

std::vector<ServedRequest> TestServer::RequestLog() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return requests_;
}

int TestServer::RequestsOn(int connection) const {
  std::lock_guard<std::mutex> guard(mutex_);
  auto found = requestsOn_.find(connection);
  return found == requestsOn_.end() ? 0 : found->second;
}

void TestServer::ClearRequests() {
  std::lock_guard<std::mutex> guard(mutex_);
  requests_.clear();
}

// count is compared with the log's present size: entries dropped by ClearRequests no longer count,
// while an entry with an empty head does.
bool TestServer::WaitForRequests(std::size_t count, int timeoutMilliseconds) const {
  std::unique_lock<std::mutex> lock(mutex_);
  return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMilliseconds),
                           [&] { return requests_.size() >= count; });
}

int TestServer::Connections() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return connections_;
}

bool TestServer::WaitForConnections(int count, int timeoutMilliseconds) const {
  std::unique_lock<std::mutex> lock(mutex_);
  return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMilliseconds), [&] { return connections_ >= count; });
}

// This is also true before the first connection is accepted, since active_ starts at 0. A test
// that means a certain connection must first wait for it with WaitForConnections.
bool TestServer::WaitForIdle(int timeoutMilliseconds) const {
  std::unique_lock<std::mutex> lock(mutex_);
  return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMilliseconds), [&] { return active_ == 0; });
}

int TestServer::ConnectionsLeftOpenByClient() const {
  if (loopback_ != Loopback::kIpv4) return -1;
  std::vector<pf::SocketAddressV4> peers;
  {
    // The list is copied so that the lock is not held while the connection table is searched.
    std::lock_guard<std::mutex> guard(mutex_);
    peers = peers_;
  }
  return OpenClientEnds(peers, Address().v4);
}

std::size_t TestServer::PendingScripts() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return scripts_.size();
}

void TestServer::Stop() {
  {
    std::lock_guard<std::mutex> guard(mutex_);
    if (stopped_) return;
    stopped_ = true;
  }
  // Raised before the connection that wakes accept, because AcceptLoop looks at the signal only
  // after accept returns. In the other order it could serve the waker as a client and block again.
  stop_.Raise();
  if (acceptThread_.joinable()) {
    // A connection of our own wakes the blocked accept, so the listening
    // socket is never closed under the thread that is using it.
    pf::SocketAddress address = Address();
    pf::SocketHandle waker = pf::SocketOpen(address.family(), pf::kSockStream, 0);
    bool woken = waker != pf::kInvalidSocket && pf::SocketConnect(waker, &address.v4, address.length) == 0;
    if (!woken) {
      pf::SocketClose(listener_);
      listener_ = pf::kInvalidSocket;
    }
    acceptThread_.join();
    if (waker != pf::kInvalidSocket) pf::SocketClose(waker);
  }
  // The accept thread has ended, so serving_ may be touched here. The joins rely on stop_ being
  // raised already, which cuts short the scripts still running.
  Reap(true);
  if (listener_ != pf::kInvalidSocket) pf::SocketClose(listener_);
  listener_ = pf::kInvalidSocket;
}

void TestServer::AcceptLoop(pf::SocketHandle listener) {
  for (;;) {
    pf::SocketAddress accepted;
    int peerLength = sizeof accepted.v6;
    pf::SocketHandle socket = pf::SocketAccept(listener, &accepted.v6, &peerLength);
    pf::SocketAddressV4 peer = loopback_ == Loopback::kIpv4 ? accepted.v4 : pf::SocketAddressV4{};
    // Checked before the socket is used: a connection accepted after the signal is Stop's waker or
    // came too late, so it is closed without a number, a script or a count.
    if (stop_.Raised()) {
      if (socket != pf::kInvalidSocket) pf::SocketClose(socket);
      return;
    }
    if (socket == pf::kInvalidSocket) {
      // Transient failures (a client that went away before acceptance) must not spin.
      stop_.WaitFor(10);
      continue;
    }
    std::unique_ptr<Script> script;
    int index;
    {
      std::lock_guard<std::mutex> guard(mutex_);
      // Number, count and script are taken under one lock, so that connection n gets the script
      // that was next in line when n was accepted.
      index = connections_++;
      ++active_;
      peers_.push_back(peer);
      if (!scripts_.empty()) {
        script = std::make_unique<Script>(std::move(scripts_.front()));
        scripts_.pop_front();
      }
    }
    changed_.notify_all();
    // Joins the finished threads before adding one, so a long run does not pile them up.
    Reap(false);
    serving_.emplace_back();
    // The new thread keeps this reference. A std::list leaves its elements in place when others
    // are added or erased, so the reference holds until Reap has joined the thread.
    Connection& connection = serving_.back();
    connection.thread = std::thread(
        [this, socket, peer, index, &connection](std::unique_ptr<Script> s) {
          Serve(socket, peer, index, std::move(s));
          connection.done = true;
        },
        std::move(script));
  }
}

void TestServer::Serve(pf::SocketHandle socket, const pf::SocketAddressV4& peer, int index,
                       std::unique_ptr<Script> script) {
  {
    ServerConnection connection(socket, peer, stop_);
    // A script that does not read its request runs at once, and nothing is recorded for its
    // connection. Without a script the head is read first, for up to 5000 ms, because the handler
    // needs it to choose the answer.
    if (script == nullptr || script->ReadsRequest()) {
      ServedRequest request =
          RecordRequest(connection.ReadHead(script ? script->HeadTimeoutMilliseconds() : 5000), index);
      if (script == nullptr) script = std::make_unique<Script>(Answer(request));
    }
    // next is the place reached in the script. After a pause for ReadRequest the same script goes
    // on from there; after ServeNextRequest a new script starts at 0.
    std::size_t next = 0;
    for (;;) {
      ServerConnection::Pause pause = connection.Run(*script, &next);
      if (pause == ServerConnection::Pause::kEnded) break;
      // Only a whole head counts as a further request: a client that closes
      // or falls silent between requests ends the connection, as it would
      // end an idle one on a real server.
      std::string head = connection.ReadHead(script->HeadTimeoutMilliseconds());
      if (!ParseRequestHead(head).complete) {
        connection.CloseGracefully();
        break;
      }
      ServedRequest request = RecordRequest(std::move(head), index);
      if (pause == ServerConnection::Pause::kServeNextRequest) {
        script = std::make_unique<Script>(Answer(request));
        next = 0;
      }
    }
  }
  {
    // The scope above has ended, so the ServerConnection is destroyed before active_ drops and
    // WaitForIdle can return.
    std::lock_guard<std::mutex> guard(mutex_);
    --active_;
  }
  changed_.notify_all();
}

Script TestServer::Answer(const ServedRequest& request) {
  RequestHandler handler;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    // Copied under the lock and called outside it, so a handler may call methods such as
    // Requests() without deadlock, and several connections can run it at once.
    handler = handler_;
  }
  return handler ? handler(request) : Unscripted();
}

ServedRequest TestServer::RecordRequest(std::string bytes, int connection) {
  ServedRequest request;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    request.bytes = std::move(bytes);
    request.connection = connection;
    // An empty head is logged but gets no numbers. Two heads on connection 0 and then one on
    // connection 1 get onConnection 1, 2, 1 and number 1, 2, 3.
    if (!request.bytes.empty()) {
      request.onConnection = ++requestsOn_[connection];
      request.number = ++requestNumber_;
    }
    requests_.push_back(request);
  }
  changed_.notify_all();
  return request;
}

void TestServer::Reap(bool all) {
  for (auto it = serving_.begin(); it != serving_.end();) {
    if (all || it->done) {
      it->thread.join();
      it = serving_.erase(it);
    } else {
      ++it;
    }
  }
}

}  // namespace ql::test
