/*
 * Fetches files and byte ranges from an HTTP server on loopback with plain socket calls.
 * Connection holds one socket and a fixed buffer for the response head; Request must succeed
 * before the status, the length or the body is used. Body bytes that came in with the head are
 * handed out first, then the socket is read. KeptAlive holds its Connection across calls, while
 * the free functions open new ones and close them before they return.
 */
#include "plain_socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <strings.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace bench::sock {
namespace {

constexpr std::size_t kHeadLimit = 10240;
// Must stay a multiple of 4096, the alignment passed to aligned_alloc below.
constexpr std::uint32_t kDownloadBlock = 65536;

}  // namespace

// One connection to 127.0.0.1:port and its requests, one at a time.
class Connection {
 public:
  explicit Connection(int port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd_ < 0) return;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The same receive bound Quillon sets, so a stalled server cannot hang
    // the run.
    timeval tv{2, 500000};
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv) != 0) {
      ::close(fd_);
      fd_ = -1;
    }
  }
  ~Connection() {
    if (fd_ >= 0) ::close(fd_);
  }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // HTTP/1.0 unless `version` says otherwise ("1.1": the connection stays
  // open for the next request).
  bool Request(const char* method, const std::string& path, int port, std::int64_t first, std::int64_t last,
               const char* version = "1.0") {
    char text[1024];
    int n = first < 0
                ? std::snprintf(text, sizeof text, "%s %s HTTP/%s\r\nHost: 127.0.0.1:%d\r\n\r\n", method, path.c_str(),
                                version, port)
                : std::snprintf(
                      text, sizeof text, "%s %s HTTP/%s\r\nRange: bytes=%lld-%lld\r\nHost: 127.0.0.1:%d\r\n\r\n",
                      method, path.c_str(), version, static_cast<long long>(first), static_cast<long long>(last), port);
    // snprintf returns the length the full text would need, so n at or above the buffer size means
    // the request was cut off. A failed constructor is also caught here, through fd_.
    if (fd_ < 0 || n <= 0 || n >= static_cast<int>(sizeof text)) return false;
    for (int sent = 0; sent < n;) {
      ssize_t r = ::send(fd_, text + sent, static_cast<std::size_t>(n - sent), MSG_NOSIGNAL);
      if (r <= 0) return false;
      sent += static_cast<int>(r);
    }
    return ReceiveHead();
  }

  int status() const { return status_; }
  std::int64_t contentLength() const { return contentLength_; }

  // Exactly n body bytes: first those that came in with the head, then
  // straight from the socket into the buffer.
  bool ReceiveBody(char* buffer, std::size_t n) {
    // Successive calls continue where the last one ended, because extraAt_ moves on. With 700 body
    // bytes left in head_ and n = 4096, 700 are copied and 3396 received.
    std::size_t got = 0;
    if (extraAt_ < have_) {
      got = std::min(n, have_ - extraAt_);
      std::memcpy(buffer, head_ + extraAt_, got);
      extraAt_ += got;
    }
    while (got < n) {
      ssize_t r = ::recv(fd_, buffer + got, n - got, 0);
      if (r <= 0) return false;
      got += static_cast<std::size_t>(r);
    }
    return true;
  }

  // Exactly n body bytes into the file descriptor without passing through
  // user space after the head: socket to pipe to file with splice(2).
  bool SpliceBody(int file, std::int64_t n) {
    std::int64_t done = 0;
    if (extraAt_ < have_) {
      std::size_t first =
          static_cast<std::size_t>(std::min<std::int64_t>(n, static_cast<std::int64_t>(have_ - extraAt_)));
      // These bytes are already in user space, so they are written the ordinary way, and before
      // the splicing to keep the file in order.
      if (::write(file, head_ + extraAt_, first) != static_cast<ssize_t>(first)) return false;
      extraAt_ += first;
      done = static_cast<std::int64_t>(first);
    }
    // splice needs a pipe at one end, so each move takes two steps.
    int pipe[2];
    if (::pipe(pipe) != 0) return false;
    ::fcntl(pipe[1], F_SETPIPE_SZ, 1 << 20);  // fewer, larger moves; the default 64 KiB also works
    bool ok = true;
    while (ok && done < n) {
      ssize_t in = ::splice(fd_, nullptr, pipe[1], nullptr,
                            static_cast<std::size_t>(std::min<std::int64_t>(n - done, 1 << 20)), SPLICE_F_MOVE);
      ok = in > 0;
      // Empties the pipe into the file before it is filled again, as one splice may move only
      // part. After a failure r or in may be -1, but ok ends both loops before the counts are
      // used.
      for (ssize_t out = 0; ok && out < in;) {
        ssize_t r = ::splice(pipe[0], nullptr, file, nullptr, static_cast<std::size_t>(in - out), SPLICE_F_MOVE);
        ok = r > 0;
        out += r;
      }
      done += in;
    }
    ::close(pipe[0]);
    ::close(pipe[1]);
    return ok;
  }

 private:
  // Receives whatever has arrived, as much as the head buffer holds, until
  // the blank line is in; what follows it is body.
  bool ReceiveHead() {
    // Drops what the buffer held, so the body of the previous response must have been read to its
    // end before the next Request.
    have_ = 0;
    for (;;) {
      ssize_t r = ::recv(fd_, head_ + have_, kHeadLimit - have_, 0);
      if (r <= 0) return false;
      // The blank line can be split between two receives, so the search steps back three bytes.
      // With 200 bytes held it resumes at 197 and finds "\r\n\r" there joined by a "\n" at 200.
      std::size_t from = have_ >= 3 ? have_ - 3 : 0;
      have_ += static_cast<std::size_t>(r);
      for (std::size_t i = from; i + 4 <= have_; ++i) {
        if (std::memcmp(head_ + i, "\r\n\r\n", 4) == 0) {
          extraAt_ = i + 4;
          // The + 2 keeps the line break that ends the last header line within the parsed part.
          Parse(i + 2);
          return true;
        }
      }
      if (have_ == kHeadLimit) return false;
    }
  }

  void Parse(std::size_t end) {
    // "HTTP/1.1 206" is 12 characters with the status at index 9. Anything that does not start
    // like this gets status 0, which no caller accepts as 200 or 206.
    status_ = end > 12 && std::memcmp(head_, "HTTP/1.", 7) == 0 ? std::atoi(head_ + 9) : 0;
    contentLength_ = -1;
    // The leading line break ties the match to the start of a line, so "X-Content-Length:" is not
    // taken for it. The length stays -1 when the header is absent.
    static const char kName[] = "\r\ncontent-length:";
    const std::size_t nameLength = sizeof kName - 1;
    for (std::size_t i = 0; i + nameLength < end; ++i) {
      if (strncasecmp(head_ + i, kName, nameLength) == 0) {
        contentLength_ = std::strtoll(head_ + i + nameLength, nullptr, 10);
        break;
      }
    }
  }

  int fd_ = -1;
  char head_[kHeadLimit];
  std::size_t have_ = 0;
  std::size_t extraAt_ = 0;
  int status_ = 0;
  std::int64_t contentLength_ = -1;
};

// Uses two connections: a HEAD for the length, then a GET for byte 0 alone. Only a 206 proves that
// the server honours ranges, as a 200 would carry the whole file. A file that is not seekable is
// no failure, but an unknown length is.
bool Open(int port, const std::string& path, std::int64_t* length, bool* seekable) {
  {
    Connection c(port);
    if (!c.Request("HEAD", path, port, -1, -1) || c.status() != 200) return false;
    *length = c.contentLength();
  }
  Connection c(port);
  char byte;
  *seekable = c.Request("GET", path, port, 0, 0) && c.status() == 206 && c.ReceiveBody(&byte, 1);
  return *length >= 0;
}

// The end of a range is inclusive, hence the - 1: offset 4096 and length 4096 ask for bytes
// 4096-8191. The length must be at least 1.
bool ReadBlock(int port, const std::string& path, std::uint64_t offset, char* buffer, std::uint32_t length) {
  Connection c(port);
  return c.Request("GET", path, port, static_cast<std::int64_t>(offset),
                   static_cast<std::int64_t>(offset + length - 1)) &&
         c.status() == 206 && c.ReceiveBody(buffer, length);
}

KeptAlive::KeptAlive(int port) : port_(port) {}
KeptAlive::~KeptAlive() = default;

bool KeptAlive::ReadBlock(const std::string& path, std::uint64_t offset, char* buffer, std::uint32_t length) {
  // A connection the server closed while idle is replaced once.
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (!connection_) {
      connection_ = std::make_unique<Connection>(port_);
      // Counts attempts to connect, including those that fail.
      ++connections_;
    }
    if (connection_->Request("GET", path, port_, static_cast<std::int64_t>(offset),
                             static_cast<std::int64_t>(offset + length - 1), "1.1") &&
        connection_->status() == 206 && connection_->contentLength() == length &&
        connection_->ReceiveBody(buffer, length))
      return true;
    // Any failure drops the connection, since its place in the byte stream is no longer known. The
    // second attempt, or the next call, starts with a new one.
    connection_.reset();
  }
  return false;
}

// The length comes from the caller, not from the response. For 150000 bytes in blocks of 65536,
// the sink sees 65536, 65536 and 18928. The buffer is reused for each block, and an empty sink
// just discards the data.
bool Stream(int port, const std::string& path, std::uint64_t length, char* buffer, std::uint32_t block,
            const BlockSink& sink) {
  Connection c(port);
  if (!c.Request("GET", path, port, -1, -1) || c.status() != 200) return false;
  for (std::uint64_t done = 0; done < length;) {
    std::uint32_t n = static_cast<std::uint32_t>(std::min<std::uint64_t>(block, length - done));
    if (!c.ReceiveBody(buffer, n)) return false;
    if (sink && !sink(buffer, n, done)) return false;
    done += n;
  }
  return true;
}

namespace {

// The rest of a 200 response of `length` bytes into the file.
bool ReceiveIntoFile(Connection& c, std::int64_t length, const std::string& file) {
  std::unique_ptr<char, decltype(&std::free)> buffer(static_cast<char*>(std::aligned_alloc(4096, kDownloadBlock)),
                                                     &std::free);
  int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0 || buffer == nullptr) {
    if (fd >= 0) ::close(fd);
    return false;
  }
  bool ok = true;
  for (std::int64_t done = 0; ok && done < length;) {
    std::uint32_t n = static_cast<std::uint32_t>(std::min<std::int64_t>(kDownloadBlock, length - done));
    ok = c.ReceiveBody(buffer.get(), n) && ::write(fd, buffer.get(), n) == static_cast<ssize_t>(n);
    done += n;
  }
  // The close comes first in the expression, so it also runs after a failed transfer. A partial
  // file stays on disk.
  return ::close(fd) == 0 && ok;
}

}  // namespace

// Makes three requests on three connections: the two of Open and the full GET. The length to write
// is the one from the HEAD.
bool Download(int port, const std::string& path, const std::string& file) {
  std::int64_t length = 0;
  bool seekable = false;
  if (!Open(port, path, &length, &seekable)) return false;
  Connection c(port);
  if (!c.Request("GET", path, port, -1, -1) || c.status() != 200) return false;
  return ReceiveIntoFile(c, length, file);
}

bool DownloadInOneRequest(int port, const std::string& path, const std::string& file) {
  Connection c(port);
  // A length of -1 must be refused here, because ReceiveIntoFile would skip its loop and report an
  // empty file as success.
  if (!c.Request("GET", path, port, -1, -1) || c.status() != 200 || c.contentLength() < 0) return false;
  return ReceiveIntoFile(c, c.contentLength(), file);
}

bool DownloadSpliced(int port, const std::string& path, const std::string& file) {
  Connection c(port);
  if (!c.Request("GET", path, port, -1, -1) || c.status() != 200 || c.contentLength() < 0) return false;
  int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return false;
  bool ok = c.SpliceBody(fd, c.contentLength());
  return ::close(fd) == 0 && ok;
}

// rangeEnd may lie far beyond the bytes wanted. Only the first length bytes are read, and closing
// the connection abandons the rest.
bool ReadStart(int port, const std::string& path, std::int64_t rangeEnd, char* buffer, std::uint32_t length) {
  Connection c(port);
  return c.Request("GET", path, port, 0, rangeEnd) && c.status() == 206 && c.ReceiveBody(buffer, length);
}

// Succeeds for any status once a head has arrived. The body is left unread.
bool Peek(int port, const std::string& path, int* status, std::int64_t* contentLength) {
  Connection c(port);
  if (!c.Request("GET", path, port, -1, -1)) return false;
  *status = c.status();
  *contentLength = c.contentLength();
  return true;
}

bool ServerTotals(int port, const std::string& path, std::int64_t* connections, std::int64_t* requests) {
  Connection c(port);
  // A body under 1024 bytes leaves at least one zero at the end of text, which strstr and sscanf
  // need.
  if (!c.Request("GET", path, port, -1, -1) || c.status() != 200 || c.contentLength() <= 0 || c.contentLength() >= 1024)
    return false;
  char text[1024] = {};
  if (!c.ReceiveBody(text, static_cast<std::size_t>(c.contentLength()))) return false;
  // "Active connections: 1 \nserver accepts handled requests\n 7 7 9 \n..."
  const char* totals = std::strstr(text, "requests\n");
  long long accepted = 0, handled = 0, served = 0;
  // The 9 skips "requests\n". For the sample above, connections becomes 7 and requests 9; the
  // middle number is parsed only to reach the third.
  if (totals == nullptr || std::sscanf(totals + 9, "%lld %lld %lld", &accepted, &handled, &served) != 3) return false;
  *connections = accepted;
  *requests = served;
  return true;
}

}  // namespace bench::sock
