// One connection of a source to its server: a TCP stream, TLS over it for
// https, and a receive buffer. Heads are read into the buffer and so are
// small body reads, so a host reading 4 KiB blocks costs one receive per
// buffer, not one per block; a block as large as the buffer goes straight
// into the host's memory. The socket stays the source's own object for its
// whole life, so an abort from another thread (TcpSocket::Close) ends
// whatever this connection is doing, the TLS handshake included.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "net/connection_pool.h"
#include "net/poll_hook.h"
#include "net/tcp_socket.h"
#include "platform/tls.h"

namespace ql::net {

class Connection : private platform::TlsTransport {
 public:
  // Bytes the buffer holds: the largest head, and the longest run of small
  // reads served by one receive.
  static constexpr int kBufferSize = 65536;

  explicit Connection(TcpSocket& socket);
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // Connects to host (a name or an address literal) and port, then shakes
  // hands over TLS when tls is set, verifying the server for host against
  // the system's roots and caFile (may be null). 0, or the cause, which is
  // also the thread's error: a socket error, 11001 for an unknown name,
  // platform::kTlsFailed for TLS.
  int Open(const std::string& host, int port, std::int32_t connectTimeout, std::int32_t receiveTimeout, bool tls,
           const char* caFile);
  // Shakes hands over TLS on the connection Open made without it (after a
  // proxy's CONNECT), verifying the server for host as Open does: 0 or the
  // cause, as Open's.
  // A new session resumes an earlier one of the same host, port and
  // caFile where the server allows it.
  int StartTls(const std::string& host, const char* caFile, int port = 0);
  // The connection Open made is still there: nothing closed the socket
  // since, neither this object nor an abort.
  bool IsOpen() const;
  void Close();
  bool Secure() const { return session_ != nullptr; }
  // The TLS session's protocol and cipher ("TLSv1.3 TLS_AES_128_GCM_SHA256"),
  // empty for plain TCP.
  std::string TlsDescription() const;

  // Gives an open connection with nothing buffered up, for another
  // connection object to adopt: the handle leaves the socket (which then
  // has none, as after a close) and the TLS session goes with it. False,
  // and nothing given, when the connection is not open, holds buffered
  // bytes, or the socket is in use by another thread.
  // rest: bytes of the last answer still to come, for the adopter to drop.
  bool GiveUp(ConnectionPool::Kept* out, std::int64_t rest = 0);
  // Makes a connection given up elsewhere this object's: the handle into
  // the socket (unless a close came since the socket's CloseCount() gave
  // closesSeen: then the handle is closed and the result false), the TLS
  // session onto this object as its transport.
  bool Adopt(ConnectionPool::Kept given, unsigned closesSeen, std::int32_t receiveTimeout);
  // Receives and drops the rest of the answer its last owner left on an
  // adopted connection, within the receive timeout: 1 once none is left,
  // 0 when the server closed first, -1 for a socket error.
  int DropRest();
  // Why the last Open failed with platform::kTlsFailed, in words for a
  // person ("certificate has expired"); empty after an Open that did not.
  const std::string& TlsFailure() const { return tlsFailure_; }

  // For a connection between requests: true when something waits on it
  // that no request asked for, bytes or the server's close, so the next
  // request must go on a new connection.
  bool HasUnaskedInput();

  // Sends all of data: 1, or 0 with the cause in the thread's socket error.
  int SendAll(const char* data, int length);
  // Applied to every later receive, until changed (milliseconds, > 0).
  void SetReceiveTimeout(std::int32_t milliseconds);
  // While set, every wait of Open and of the receives (the TLS handshake's
  // included) asks hook at least every kPollMilliseconds, and ends with
  // kPollStopped once it says stop; a receive then waits in slices, the
  // receive timeout still bounding the whole wait. Null (the default): one
  // plain receive, as fast as it can be.
  void SetPollHook(PollHook* hook) { hook_ = hook; }

  // Body bytes: the buffered ones first, otherwise one receive, into the
  // buffer (at most ahead bytes, which must belong to the same body) when
  // length is smaller than the buffer. > 0, 0 at the server's close (over
  // TLS only after its close_notify), -1 with the cause in the thread's
  // socket error (platform::kTlsTruncated for TLS ended without
  // close_notify).
  int Receive(char* out, int length, int ahead);

  // For reading a head: one receive appended to the buffer; results as
  // Receive's.
  int Fill();
  const char* Buffered() const { return buffer_.get() + begin_; }
  int BufferedSize() const { return end_ - begin_; }
  void Consume(int count) { begin_ += count; }

 private:
  int Send(const void* data, int length) override;
  int Recv(void* buffer, int length) override;
  // One receive from the wire, through TLS when the connection has it.
  int ReceiveRaw(char* out, int length);
  // One receive from the socket, in slices that ask the hook when one is set.
  int ReceiveFromSocket(void* out, int length);
  bool MakeBuffer();

  TcpSocket& socket_;
  std::unique_ptr<platform::TlsSession> session_;
  std::unique_ptr<char[]> buffer_;
  int begin_ = 0;
  int end_ = 0;
  // What DropRest still has to receive.
  std::int64_t rest_ = 0;
  // The socket's close count when Open connected it.
  unsigned opened_ = 0;
  bool open_ = false;
  std::int32_t receiveTimeout_ = 0;
  std::string tlsFailure_;
  PollHook* hook_ = nullptr;
};

}  // namespace ql::net
