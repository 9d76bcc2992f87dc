// The plain-socket bound on a delayed link: one TCP connection (TLS through
// OpenSSL for https) with TCP_NODELAY, HTTP/1.1 range GETs on it one at a
// time, the body received straight into the caller's buffer. Nothing a
// client could leave out is in it, so its time is what the link allows.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "../tls_socket.h"

namespace netdelay::wire {

// Called with each received run of body bytes; false stops the transfer.
using Sink = std::function<bool(const char* data, std::size_t size)>;

// An OpenSSL client context trusting one CA file; the peer is checked
// against the address it is connected to.
using TlsContext = bench::tls::ClientContext;

class Connection {
 public:
  // tls: nullptr for plain HTTP.
  Connection(const std::string& host, int port, const TlsContext* tls);
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  bool ok() const { return ready_; }

  // GET path with Range bytes=first-last (last < 0: no Range header); the
  // body goes to sink as it arrives. *body gets the body bytes received.
  // Stops (false) when sink says so or at the receive timeout.
  bool Get(const std::string& path, std::int64_t first, std::int64_t last, const Sink& sink, std::int64_t* body);

 private:
  long Send(const char* data, std::size_t size);
  long Recv(char* data, std::size_t size);

  std::string host_;
  int fd_ = -1;
  void* ssl_ = nullptr;  // SSL
  bool ready_ = false;
  std::string pending_;  // bytes received past the last response
};

// Seconds for one TCP connect (SYN to SYN-ACK: one round trip), or -1.
double ConnectSeconds(const std::string& host, int port);

}  // namespace netdelay::wire
