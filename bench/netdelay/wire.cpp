/*
 * Runs HTTP GETs one after another over a single TCP connection, with TLS on top when a context is
 * given. The constructor sets ready_ only after every required step has worked, and Get refuses to
 * start without it. A failure inside Get clears ready_ for good, since unread bytes of a broken
 * response would be taken for the next head. Bytes that arrive beyond the end of one response wait
 * in pending_ and start the head of the next.
 */
#include "wire.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <strings.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>

namespace netdelay::wire {
namespace {

constexpr std::size_t kHeadLimit = 65536;

// Returns a connected descriptor that the caller must close, or -1 with nothing left open. The
// host must be a dotted IPv4 address, as inet_pton does no name lookup.
int ConnectTo(const std::string& host, int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return -1;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<std::uint16_t>(port));
  timeval tv{10, 0};  // a lost segment's retransmission fits well within this
  if (::inet_pton(AF_INET, host.c_str(), &a.sin_addr) != 1 ||
      ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv) != 0 ||
      ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv) != 0 ||
      ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

Connection::Connection(const std::string& host, int port, const TlsContext* tls) : host_(host) {
  fd_ = ConnectTo(host, port);
  if (fd_ < 0) return;
  // The GET must not wait behind the handshake's last unacknowledged segment.
  int one = 1;
  ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  if (tls != nullptr) {
    if (!tls->ok()) return;
    SSL* ssl = SSL_new(static_cast<SSL_CTX*>(tls->get()));
    // Stored before the checks below, so the destructor frees it even when the handshake fails.
    ssl_ = ssl;
    if (ssl == nullptr || SSL_set_fd(ssl, fd_) != 1 ||
        X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl), host.c_str()) != 1 || SSL_connect(ssl) != 1)
      return;
  }
  ready_ = true;
}

Connection::~Connection() {
  // SSL_set_fd leaves the descriptor with the caller, so SSL_free does not close it and the next
  // line must.
  if (ssl_ != nullptr) SSL_free(static_cast<SSL*>(ssl_));
  if (fd_ >= 0) ::close(fd_);
}

long Connection::Send(const char* data, std::size_t size) {
  if (ssl_ != nullptr) return SSL_write(static_cast<SSL*>(ssl_), data, static_cast<int>(size));
  return ::send(fd_, data, size, MSG_NOSIGNAL);
}

// Gives both transports the convention of recv: a positive count, 0 at an orderly end, -1 on an
// error.
long Connection::Recv(char* data, std::size_t size) {
  if (ssl_ != nullptr) {
    int n = SSL_read(static_cast<SSL*>(ssl_), data, static_cast<int>(size));
    return n > 0 ? n : (SSL_get_error(static_cast<SSL*>(ssl_), n) == SSL_ERROR_ZERO_RETURN ? 0 : -1);
  }
  return ::recv(fd_, data, size, 0);
}

bool Connection::Get(const std::string& path, std::int64_t first, std::int64_t last, const Sink& sink,
                     std::int64_t* body) {
  *body = 0;
  if (!ready_) return false;
  std::string request = "GET " + path + " HTTP/1.1\r\nHost: " + host_ + "\r\n";
  if (last >= 0) request += "Range: bytes=" + std::to_string(first) + "-" + std::to_string(last) + "\r\n";
  request += "\r\n";
  if (Send(request.data(), request.size()) != static_cast<long>(request.size())) return (ready_ = false);

  // The head, then whatever of the body came with it.
  std::string head = std::move(pending_);
  pending_.clear();
  std::size_t end;
  char chunk[16384];
  // The limit is tested before each receive, so a head can grow to 65536 + 16384 bytes before it
  // is refused.
  while ((end = head.find("\r\n\r\n")) == std::string::npos) {
    if (head.size() > kHeadLimit) return (ready_ = false);
    long n = Recv(chunk, sizeof chunk);
    if (n <= 0) return (ready_ = false);
    head.append(chunk, static_cast<std::size_t>(n));
  }
  int status = std::atoi(head.c_str() + 9);
  std::int64_t length = -1;
  // Stops at the blank line, so body bytes are not searched. The value starts at + 17: two for the
  // line break, 15 for the name.
  for (std::size_t at = head.find("\r\n"); at < end; at = head.find("\r\n", at + 2)) {
    if (strncasecmp(head.c_str() + at + 2, "Content-Length:", 15) == 0)
      length = std::strtoll(head.c_str() + at + 17, nullptr, 10);
  }
  if ((status != 200 && status != 206) || length < 0) return (ready_ = false);

  std::string rest = head.substr(end + 4);
  // With a length of 100 and 130 bytes after the head, 100 go to the sink and 30 to pending_.
  if (static_cast<std::int64_t>(rest.size()) > length) {
    pending_ = rest.substr(static_cast<std::size_t>(length));
    rest.resize(static_cast<std::size_t>(length));
  }
  if (!rest.empty()) {
    *body += static_cast<std::int64_t>(rest.size());
    if (!sink(rest.data(), rest.size())) return (ready_ = false);
  }
  // Shared by the Get calls of a thread, so a sink must use or copy the bytes before it returns.
  static thread_local char buffer[262144];
  while (*body < length) {
    // Capped at what is left of the body, so this loop cannot read into the next response.
    std::size_t want = static_cast<std::size_t>(std::min<std::int64_t>(length - *body, sizeof buffer));
    long n = Recv(buffer, want);
    if (n <= 0) return (ready_ = false);
    *body += n;
    if (!sink(buffer, static_cast<std::size_t>(n))) return (ready_ = false);
  }
  return true;
}

double ConnectSeconds(const std::string& host, int port) {
  auto start = std::chrono::steady_clock::now();
  int fd = ConnectTo(host, port);
  // Taken before the check and the close, so closing the socket is not timed.
  std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  if (fd < 0) return -1;
  ::close(fd);
  return took.count();
}

}  // namespace netdelay::wire
