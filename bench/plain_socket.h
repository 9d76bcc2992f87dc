// The plain-socket lower bound: exactly Quillon's requests, each on a fresh
// connection, with the response head read in as few receives as the data's
// arrival allows and body bytes received straight into the caller's buffer.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace bench::sock {

// Called with each full block of a stream (the last may be shorter) and the
// offset of its first byte; false stops the stream as a failure.
using BlockSink = std::function<bool(const char* data, std::uint32_t size, std::uint64_t offset)>;

// HEAD, then GET bytes=0-0, each on its own connection.
bool Open(int port, const std::string& path, std::int64_t* length, bool* seekable);

// One GET of [offset, offset + length) on a fresh connection.
bool ReadBlock(int port, const std::string& path, std::uint64_t offset, char* buffer, std::uint32_t length);

// One GET of the whole resource, received in blocks of `block` bytes into
// buffer; sink may be empty.
bool Stream(int port, const std::string& path, std::uint64_t length, char* buffer, std::uint32_t block,
            const BlockSink& sink);

// Open's two requests, then one GET streamed in 64 KiB blocks through a
// page-aligned buffer into the file.
bool Download(int port, const std::string& path, const std::string& file);

// The same GET into the file, alone: a download in one request.
bool DownloadInOneRequest(int port, const std::string& path, const std::string& file);

class Connection;

// One HTTP/1.1 connection kept open across range requests: what a minimal
// client with persistent connections costs per block.
class KeptAlive {
 public:
  explicit KeptAlive(int port);
  ~KeptAlive();
  KeptAlive(const KeptAlive&) = delete;
  KeptAlive& operator=(const KeptAlive&) = delete;

  // One GET of [offset, offset + length) on the kept connection (a new one
  // if there is none, or once more if the kept one was closed).
  bool ReadBlock(const std::string& path, std::uint64_t offset, char* buffer, std::uint32_t length);
  int connections() const { return connections_; }

 private:
  int port_;
  int connections_ = 0;
  std::unique_ptr<Connection> connection_;
};

// The same GET with the body moved from the socket into the file by
// splice(2) through a pipe: one copy fewer than any receive-then-write
// client, for what that design could reach at best.
bool DownloadSpliced(int port, const std::string& path, const std::string& file);

// One GET of bytes 0 to rangeEnd on a fresh connection: its head, then the
// first `length` bytes of the body, then the connection closed with the
// rest unread. What an open that reads the start in its one request costs.
bool ReadStart(int port, const std::string& path, std::int64_t rangeEnd, char* buffer, std::uint32_t length);

// The status and Content-Length (-1 if none) of a GET, its body unread.
bool Peek(int port, const std::string& path, int* status, std::int64_t* contentLength);

// The totals of nginx's stub_status page at path: connections accepted and
// requests served, this request and its connection included.
bool ServerTotals(int port, const std::string& path, std::int64_t* connections, std::int64_t* requests);

}  // namespace bench::sock
