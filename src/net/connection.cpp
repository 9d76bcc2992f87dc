/*
 * Runs one byte stream over a borrowed socket, with optional TLS on it and a read buffer in front.
 * Receive and Fill reach the wire through ReceiveRaw, which asks the TLS session when there is
 * one; the session uses this object as its transport, so its receives end in the same waiting loop
 * as plain ones. The socket's close count, noted at opening and compared in IsOpen, reveals a
 * close made from elsewhere. GiveUp and Adopt move the handle and session from one connection
 * object to another.
 */
#include "net/connection.h"

#include <cstring>
#include <new>
#include <utility>

#include "net/connector.h"

namespace ql::net {

Connection::Connection(TcpSocket& socket) : socket_(socket) {}

Connection::~Connection() { Close(); }

int Connection::Open(const std::string& host, int port, std::int32_t connectTimeout, std::int32_t receiveTimeout,
                     bool tls, const char* caFile) {
  Close();
  tlsFailure_.clear();
  // Taken after this object's own Close and before connecting, so a close that arrives while
  // connecting makes the counts differ and IsOpen false.
  const unsigned closes = socket_.CloseCount();
  int result = ConnectToHost(socket_, host, port, connectTimeout, hook_);
  if (result != 0) return result;
  opened_ = closes;
  open_ = true;
  // A new handle has no timeout set yet; zero keeps SetReceiveTimeout from skipping the call as
  // unchanged.
  receiveTimeout_ = 0;
  SetReceiveTimeout(receiveTimeout);
  if (!tls) return 0;
  return StartTls(host, caFile, port);
}

int Connection::StartTls(const std::string& host, const char* caFile, int port) {
  tlsFailure_.clear();
  // The handshake's receives wait as any receive does, and an abort ends
  // them as it ends any receive: they go through this object's socket.
  session_ = platform::NewTlsSession(*this);
  // caFile is part of the key so that a session verified against one set of roots is not resumed
  // under another. Port 0 sets no key.
  if (session_ != nullptr && port > 0)
    session_->SetResumptionKey(host + ":" + std::to_string(port) + " " + (caFile != nullptr ? caFile : ""));
  const int result = session_ == nullptr ? platform::kTlsFailed : session_->Handshake(host, caFile);
  if (result != 0) {
    if (result == platform::kTlsFailed)
      tlsFailure_ = session_ != nullptr ? session_->FailureText() : std::string("TLS could not be initialised");
    if (result == platform::kTlsFailed && tlsFailure_.empty()) tlsFailure_ = "TLS handshake failed";
    Close();
    // Set after Close, so the cause is what the caller finds as the thread's error.
    platform::SetThreadError(result);
  }
  return result;
}

bool Connection::IsOpen() const { return open_ && socket_.CloseCount() == opened_ && socket_.connected != 0; }

void Connection::Close() {
  // The session goes first, while the socket it uses as transport is still there.
  session_.reset();
  socket_.Close();
  open_ = false;
  begin_ = end_ = 0;
  rest_ = 0;
}

std::string Connection::TlsDescription() const {
  return session_ != nullptr ? session_->Description() : std::string();
}

bool Connection::GiveUp(ConnectionPool::Kept* out, std::int64_t rest) {
  // Buffered bytes would stay behind in this object, and the next owner would miss them in the
  // stream.
  if (!IsOpen() || BufferedSize() > 0) return false;
  const platform::SocketHandle handle = socket_.GiveUpConnected();
  if (handle == platform::kInvalidSocket) return false;
  out->handle = handle;
  out->session = std::move(session_);
  out->rest = rest;
  open_ = false;
  begin_ = end_ = 0;
  return true;
}

bool Connection::Adopt(ConnectionPool::Kept given, unsigned closesSeen, std::int32_t receiveTimeout) {
  // Not Close(): that would count as a close of the socket and refuse the
  // adoption below. The caller adopts only where no connection stands.
  session_.reset();
  open_ = false;
  begin_ = end_ = 0;
  rest_ = 0;
  tlsFailure_.clear();
  if (socket_.handle != platform::kInvalidSocket) {
    given.session.reset();
    platform::SocketClose(given.handle);
    return false;
  }
  // A close since closesSeen (an abort) closes the handle instead.
  if (socket_.AdoptConnected(given.handle, closesSeen) != 0) return false;
  opened_ = closesSeen;
  open_ = true;
  session_ = std::move(given.session);
  // Must come before any traffic: the session's transport was its former owner.
  if (session_ != nullptr) session_->Rebind(*this);
  rest_ = given.rest;
  // The handle still has the receive timeout its last owner set.
  receiveTimeout_ = 0;
  SetReceiveTimeout(receiveTimeout);
  return true;
}

int Connection::DropRest() {
  char scratch[4096];
  while (rest_ > 0) {
    // Capped at rest_, so the count ends at exactly 0: with 5000 bytes left, at most 4096 are
    // asked for, then the remainder.
    const int want = rest_ < static_cast<std::int64_t>(sizeof scratch) ? static_cast<int>(rest_) : sizeof scratch;
    const int r = Receive(scratch, want, kBufferSize);
    if (r <= 0) return r;
    rest_ -= r;
  }
  return 1;
}

// Any non-zero wait result counts, an error included, so a doubtful connection is not reused.
bool Connection::HasUnaskedInput() { return BufferedSize() > 0 || socket_.WaitReadable(0) != 0; }

int Connection::SendAll(const char* data, int length) {
  int sent = 0;
  while (sent < length) {
    int r =
        session_ != nullptr ? session_->Send(data + sent, length - sent) : socket_.Send(data + sent, length - sent, 0);
    if (r <= 0) return 0;
    // One send may take only part of the data; the next goes on from there.
    sent += r;
  }
  return 1;
}

void Connection::SetReceiveTimeout(std::int32_t milliseconds) {
  if (milliseconds == receiveTimeout_) return;
  receiveTimeout_ = milliseconds;
  socket_.SetReceiveTimeout(milliseconds);
}

int Connection::Receive(char* out, int length, int ahead) {
  // Buffered bytes are returned at once, even when fewer than length, without waiting for the
  // wire.
  if (BufferedSize() > 0) {
    int n = BufferedSize() < length ? BufferedSize() : length;
    std::memcpy(out, Buffered(), static_cast<std::size_t>(n));
    Consume(n);
    return n;
  }
  // Without memory for the buffer, reads still work, only unbuffered. Otherwise, for length 4096
  // and ahead 20000, one receive may bring 20000 bytes: 4096 are handed out and 15904 kept for
  // later calls.
  if (length >= kBufferSize || ahead <= length || !MakeBuffer()) return ReceiveRaw(out, length);
  begin_ = end_ = 0;
  int r = ReceiveRaw(buffer_.get(), ahead < kBufferSize ? ahead : kBufferSize);
  if (r <= 0) return r;
  end_ = r;
  int n = r < length ? r : length;
  std::memcpy(out, buffer_.get(), static_cast<std::size_t>(n));
  begin_ = n;
  return n;
}

int Connection::Fill() {
  if (!MakeBuffer()) {
    platform::SetThreadError(platform::kWsaEnobufs);
    return -1;
  }
  if (begin_ == end_) begin_ = end_ = 0;
  // Unread bytes move to the front only when the tail has no room. A pointer taken from Buffered()
  // before this call may then show other bytes.
  if (end_ == kBufferSize && begin_ > 0) {
    std::memmove(buffer_.get(), buffer_.get() + begin_, static_cast<std::size_t>(end_ - begin_));
    end_ -= begin_;
    begin_ = 0;
  }
  // The buffer is full of unread bytes and nothing was received; BufferedSize() tells this 0 from
  // the server's close.
  if (end_ == kBufferSize) return 0;
  int r = ReceiveRaw(buffer_.get() + end_, kBufferSize - end_);
  if (r > 0) end_ += r;
  return r;
}

int Connection::ReceiveRaw(char* out, int length) {
  return session_ != nullptr ? session_->Recv(out, length) : ReceiveFromSocket(out, length);
}

int Connection::ReceiveFromSocket(void* out, int length) {
  if (hook_ == nullptr) return socket_.Recv(out, length, 0);
  const std::uint32_t limit = receiveTimeout_ > 0 ? static_cast<std::uint32_t>(receiveTimeout_) : ~0u;
  const std::uint32_t start = platform::TickCount();
  for (;;) {
    // Unsigned subtraction stays right when the tick count wraps: from 0xFFFFFFF0 to 0x10 is 32.
    const std::uint32_t elapsed = platform::TickCount() - start;
    if (elapsed >= limit) {
      platform::SetThreadError(platform::kWsaEtimedout);
      return -1;
    }
    const std::uint32_t left = limit - elapsed;
    int ready = socket_.WaitReadable(left < kPollMilliseconds ? left : kPollMilliseconds);
    if (ready < 0) return -1;
    // Ready means the receive takes what is there without waiting.
    if (ready > 0) return socket_.Recv(out, length, 0);
    // Asked only after a slice in which nothing arrived, so data already waiting is delivered
    // before a stop takes effect.
    if (hook_->PollStop()) {
      platform::SetThreadError(kPollStopped);
      return -1;
    }
  }
}

int Connection::Send(const void* data, int length) { return socket_.Send(data, length, 0); }

// The TLS session's receives, its handshake's included, wait as plain ones do.
int Connection::Recv(void* buffer, int length) { return ReceiveFromSocket(buffer, length); }

bool Connection::MakeBuffer() {
  // Allocated at first need and kept through Close for the next connection. A failed allocation
  // gives null rather than an exception, and each caller handles it.
  if (!buffer_) buffer_.reset(new (std::nothrow) char[kBufferSize]);
  return buffer_ != nullptr;
}

}  // namespace ql::net
