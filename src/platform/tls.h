// A TLS client session over a transport the caller provides. The session
// never touches a socket itself: it moves its records through TlsTransport,
// so a receive timeout, an interrupt from another thread (a close that wakes
// a blocked receive) and the socket list all work exactly as they do for
// plain connections, and the transport's own error numbers come back
// unchanged.
//
// Implemented with Schannel (secur32, crypt32) on Windows and OpenSSL on
// POSIX; nothing above the platform boundary sees either.
#pragma once

#include <memory>
#include <string>

namespace ql::platform {

// Errors of a session besides the transport's socket errors. They are the
// library's own result codes: a failed handshake or verification, and a
// stream that ended without the peer's close_notify.
constexpr int kTlsFailed = -16;
constexpr int kTlsTruncated = -8;

// Socket semantics. Send: the bytes taken (> 0), or -1. Recv: > 0 bytes, 0
// when the peer closed the connection, -1. The cause of a -1 is left in
// SocketError().
class TlsTransport {
 public:
  virtual int Send(const void* data, int length) = 0;
  virtual int Recv(void* buffer, int length) = 0;

 protected:
  ~TlsTransport() = default;
};

class TlsSession {
 public:
  virtual ~TlsSession() = default;

  // The client handshake, TLS 1.2 or 1.3. hostName is a DNS name or an IP
  // literal (IPv6 without brackets): a name is sent as SNI; the chain must
  // lead to a root of the system's trust store or to one of the PEM
  // certificates in caFile (when not null), and the certificate must be
  // valid now and name hostName. 0, or the cause: kTlsFailed for a failed
  // handshake or verification (an unreadable caFile included), otherwise the
  // transport's socket error. The cause is also left in SocketError().
  virtual int Handshake(const std::string& hostName, const char* caFile) = 0;

  // Encrypts and sends all of data: length, or -1 with the cause in
  // SocketError() (kTlsFailed for a failure of the session itself).
  virtual int Send(const void* data, int length) = 0;

  // Application data: > 0 bytes (never more than length; what else a record
  // held stays for the next call), 0 once the peer's close_notify arrived,
  // -1 with the cause in SocketError(): kTlsTruncated when the transport
  // ended without close_notify, kTlsFailed for a protocol error, otherwise
  // the transport's error.
  virtual int Recv(void* buffer, int length) = 0;

  // Why the session failed with kTlsFailed, in words for a person: what
  // certificate verification objected to ("certificate has expired"), a
  // caFile that cannot be read, or the handshake's own failure. Empty while
  // nothing failed.
  virtual std::string FailureText() const = 0;

  // The protocol and cipher the handshake settled on, in words such as
  // "TLSv1.3 TLS_AES_128_GCM_SHA256"; empty before a handshake succeeded.
  virtual std::string Description() const = 0;

  // Moves the session onto another transport that carries the same stream
  // (the socket handle passed from one connection object to another).
  virtual void Rebind(TlsTransport& transport) = 0;

  // Before Handshake: the origin (host, port and trust) whose earlier
  // sessions this one may resume, where the server allows it. Empty, the
  // default: the session neither resumes nor is kept for resuming.
  virtual void SetResumptionKey(const std::string& key) = 0;
};

// A session that has not shaken hands yet; null when the TLS library cannot
// be initialised.
std::unique_ptr<TlsSession> NewTlsSession(TlsTransport& transport);

}  // namespace ql::platform
