// The TLS lower bound: OpenSSL used directly, with nothing around it but
// the requests, to show what a TLS client of this machine can reach.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace bench::tls {

// An OpenSSL client context trusting one CA file and checking the peer
// against 127.0.0.1. One per process, as a client that keeps its context
// has; or one per connection, as a client that makes a new one each time.
class ClientContext {
 public:
  explicit ClientContext(const std::string& caFile);
  ~ClientContext();
  ClientContext(const ClientContext&) = delete;
  ClientContext& operator=(const ClientContext&) = delete;

  bool ok() const { return ctx_ != nullptr; }
  void* get() const { return ctx_; }

 private:
  void* ctx_ = nullptr;  // SSL_CTX
};

class Session;

// One TLS connection to 127.0.0.1:port kept open across HTTP/1.1 range
// requests (a new one if there is none, once more if the server closed it).
class KeptAlive {
 public:
  KeptAlive(const ClientContext& context, int port);
  ~KeptAlive();
  KeptAlive(const KeptAlive&) = delete;
  KeptAlive& operator=(const KeptAlive&) = delete;

  bool ReadBlock(const std::string& path, std::uint64_t offset, char* buffer, std::uint32_t length);
  int connections() const { return connections_; }

 private:
  const ClientContext& context_;
  int port_;
  int connections_ = 0;
  std::unique_ptr<Session> session_;
};

// A new connection and handshake, one GET of [offset, offset + length),
// then the connection closed.
bool ReadOnce(const ClientContext& context, int port, const std::string& path, std::uint64_t offset, char* buffer,
              std::uint32_t length);

}  // namespace bench::tls
