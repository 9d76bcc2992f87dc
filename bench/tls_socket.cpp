/*
 * A small HTTPS client on OpenSSL for range reads from a server on 127.0.0.1. A ClientContext
 * holds the trusted CA, a Session makes one connection from it, and each read sends a GET and
 * accepts just a 206 of the requested length. KeptAlive holds a Session across reads and replaces
 * it on failure, while ReadOnce makes one for a single read. Errors surface as false, not as
 * exceptions.
 */
#include "tls_socket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <strings.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace bench::tls {
namespace {

// Bounds the response head together with any body bytes that arrive in the same reads.
constexpr std::size_t kHeadLimit = 10240;

}  // namespace

// The member ctx_ is set last, so a failure on the way leaves no half-configured context behind.
ClientContext::ClientContext(const std::string& caFile) {
  SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
  if (ctx == nullptr) return;
  if (SSL_CTX_load_verify_locations(ctx, caFile.c_str(), nullptr) != 1) {
    SSL_CTX_free(ctx);
    return;
  }
  SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
  SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
  ctx_ = ctx;
}

ClientContext::~ClientContext() {
  if (ctx_ != nullptr) SSL_CTX_free(static_cast<SSL_CTX*>(ctx_));
}

// One verified TLS connection and its requests, one at a time.
class Session {
 public:
  // A constructor cannot return failure, so each early return leaves ready_ false and ReadBlock
  // refuses to work; the destructor releases whatever was made.
  Session(const ClientContext& context, int port) {
    if (!context.ok()) return;
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd_ < 0) return;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // 2.5 seconds for each wait on the socket, not for a whole response. It is set after connect,
    // so it covers the handshake and the reads.
    timeval tv{2, 500000};  // the receive bound of every client here
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv) != 0)
      return;
    ssl_ = SSL_new(static_cast<SSL_CTX*>(context.get()));
    // The certificate must name this IP address as well as chain to the CA; the address has to be
    // set before the handshake that checks it.
    if (ssl_ == nullptr || SSL_set_fd(ssl_, fd_) != 1 ||
        X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl_), "127.0.0.1") != 1 || SSL_connect(ssl_) != 1)
      return;
    ready_ = true;
  }
  ~Session() {
    if (ssl_ != nullptr) {
      if (ready_) SSL_shutdown(ssl_);  // close_notify, not waiting for the server's
      SSL_free(ssl_);
    }
    if (fd_ >= 0) ::close(fd_);
  }
  // A copy would free the same SSL object and close the same descriptor twice.
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // One GET of the range; true when a 206 delivered exactly those bytes.
  bool ReadBlock(int port, const std::string& path, std::uint64_t offset, char* buffer, std::uint32_t length) {
    if (!ready_) return false;
    char text[1024];
    // Range ends are inclusive: offset 8192 and length 4096 ask for bytes=8192-12287.
    int n = std::snprintf(text, sizeof text, "GET %s HTTP/1.1\r\nRange: bytes=%llu-%llu\r\nHost: 127.0.0.1:%d\r\n\r\n",
                          path.c_str(), static_cast<unsigned long long>(offset),
                          static_cast<unsigned long long>(offset + length - 1), port);
    if (n <= 0 || n >= static_cast<int>(sizeof text) || SSL_write(ssl_, text, n) != n) return false;
    std::size_t have = 0, bodyAt = 0;
    for (;;) {
      int r = SSL_read(ssl_, head_ + have, static_cast<int>(kHeadLimit - have));
      if (r <= 0) return false;
      // Steps back three bytes because the blank line may be split between two reads: with 100
      // bytes held, the search resumes at 97.
      std::size_t from = have >= 3 ? have - 3 : 0;
      have += static_cast<std::size_t>(r);
      const char* end = nullptr;
      for (std::size_t i = from; i + 4 <= have && end == nullptr; ++i)
        if (std::memcmp(head_ + i, "\r\n\r\n", 4) == 0) end = head_ + i;
      if (end != nullptr) {
        bodyAt = static_cast<std::size_t>(end - head_) + 4;
        break;
      }
      if (have == kHeadLimit) return false;
    }
    if (std::memcmp(head_, "HTTP/1.1 206", 12) != 0 || ContentLength(bodyAt) != length) return false;
    // Part of the body may have come with the head: 1000 bytes read with a 200-byte head give 800
    // of 4096 here, and the loop reads the other 3296 straight into buffer.
    std::size_t got = std::min<std::size_t>(length, have - bodyAt);
    std::memcpy(buffer, head_ + bodyAt, got);
    while (got < length) {
      int r = SSL_read(ssl_, buffer + got, static_cast<int>(length - got));
      if (r <= 0) return false;
      got += static_cast<std::size_t>(r);
    }
    return true;
  }

 private:
  long long ContentLength(std::size_t end) const {
    // The leading line break ties the match to the start of a header line, so a longer name ending
    // in the same words does not match.
    static const char kName[] = "\r\ncontent-length:";
    const std::size_t nameLength = sizeof kName - 1;
    for (std::size_t i = 0; i + nameLength < end; ++i)
      if (strncasecmp(head_ + i, kName, nameLength) == 0) return std::strtoll(head_ + i + nameLength, nullptr, 10);
    return -1;
  }

  int fd_ = -1;
  SSL* ssl_ = nullptr;
  bool ready_ = false;
  char head_[kHeadLimit];
};

KeptAlive::KeptAlive(const ClientContext& context, int port) : context_(context), port_(port) {}
// Defined here, where Session is a complete type that session_ can delete.
KeptAlive::~KeptAlive() = default;

// Tries twice, since a kept connection may have been closed by the server between reads. A failed
// session is dropped, because leftover bytes of its response could be taken for the next one.
bool KeptAlive::ReadBlock(const std::string& path, std::uint64_t offset, char* buffer, std::uint32_t length) {
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (!session_) {
      session_ = std::make_unique<Session>(context_, port_);
      // Counts every session made, including one whose handshake fails.
      ++connections_;
    }
    if (session_->ReadBlock(port_, path, offset, buffer, length)) return true;
    session_.reset();
  }
  return false;
}

bool ReadOnce(const ClientContext& context, int port, const std::string& path, std::uint64_t offset, char* buffer,
              std::uint32_t length) {
  // Destroyed on return, so a caller timing this function also times the teardown.
  Session session(context, port);
  return session.ReadBlock(port, path, offset, buffer, length);
}

}  // namespace bench::tls
