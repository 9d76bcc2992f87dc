// The TLS client session on OpenSSL 3. Records travel through a BIO of our
// own whose read and write call the caller's TlsTransport, so the socket and
// everything that governs it (receive timeout, interrupt from another
// thread, the socket list) stay the caller's; the BIO keeps the transport's
// error number so that it reaches the caller unchanged, whatever OpenSSL
// makes of the failure.
#include <arpa/inet.h>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <memory>
#include <string>

#include "platform/platform.h"
#include "platform/posix/tls_trust.h"
#include "platform/tls.h"

namespace ql::platform {
namespace {

// What the transport said during one OpenSSL call: OpenSSL only learns that
// the BIO failed, never why.
struct TransportOutcome {
  int error = 0;       // the transport's socket error of a failed call
  bool ended = false;  // the transport reported the peer's close
};

struct BioTarget {
  TlsTransport* transport;
  TransportOutcome outcome;
};

int TransportWrite(BIO* bio, const char* data, int length) {
  auto* target = static_cast<BioTarget*>(BIO_get_data(bio));
  BIO_clear_retry_flags(bio);
  if (length <= 0) return 0;
  int sent = target->transport->Send(data, length);
  if (sent > 0) return sent;
  // A send that takes nothing without an error would loop forever: count it
  // as a connection that has gone.
  target->outcome.error = sent < 0 ? SocketError() : kWsaEconnreset;
  return -1;
}

int TransportRead(BIO* bio, char* buffer, int length) {
  auto* target = static_cast<BioTarget*>(BIO_get_data(bio));
  BIO_clear_retry_flags(bio);
  if (length <= 0) return 0;
  int received = target->transport->Recv(buffer, length);
  if (received > 0) return received;
  if (received == 0) {
    target->outcome.ended = true;
    return 0;
  }
  target->outcome.error = SocketError();
  return -1;
}

long TransportControl(BIO*, int command, long, void*) {
  // Writes go straight to the transport, so there is never anything to flush.
  return command == BIO_CTRL_FLUSH ? 1 : 0;
}

int TransportCreate(BIO* bio) {
  BIO_set_init(bio, 1);
  return 1;
}

// Made once and never freed: every session of the process shares it.
BIO_METHOD* TransportMethod() {
  static BIO_METHOD* method = [] {
    BIO_METHOD* m = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "quillon transport");
    if (m == nullptr) return m;
    BIO_meth_set_write(m, TransportWrite);
    BIO_meth_set_read(m, TransportRead);
    BIO_meth_set_ctrl(m, TransportControl);
    BIO_meth_set_create(m, TransportCreate);
    return m;
  }();
  return method;
}

bool IsIpLiteral(const std::string& host) {
  unsigned char address[16];
  return inet_pton(AF_INET, host.c_str(), address) == 1 || inet_pton(AF_INET6, host.c_str(), address) == 1;
}

class OpenSslSession final : public TlsSession {
 public:
  OpenSslSession(TlsTransport& transport, SSL* ssl) : target_{&transport, {}}, ssl_(ssl) {}
  ~OpenSslSession() override {
    // Freeing sends nothing: the transport may already be gone, and a
    // close_notify is the caller's to decide when it closes the socket. A
    // session that did not fail is marked shut down all the same (quietly:
    // nothing is sent), since OpenSSL takes one freed without a shutdown for
    // a broken one and never offers it again: the next connection to the
    // origin could not resume it.
    if (state_ == State::kOpen) {
      SSL_set_quiet_shutdown(ssl_, 1);
      SSL_shutdown(ssl_);
    }
    SSL_free(ssl_);
  }

  // The BIO is attached once the object has its final address.
  bool Attach() {
    BIO* bio = BIO_new(TransportMethod());
    if (bio == nullptr) return false;
    BIO_set_data(bio, &target_);
    SSL_set_bio(ssl_, bio, bio);
    return true;
  }

  int Handshake(const std::string& hostName, const char* caFile) override {
    ERR_clear_error();
    if (state_ != State::kNew) return Fail(kTlsFailed);
    if (!Configure(hostName, caFile)) {
      if (failure_.empty()) failure_ = "TLS could not be set up for " + hostName;
      return Fail(kTlsFailed);
    }
    if (!resumptionKey_.empty()) posix::OfferKeptSession(ssl_, resumptionKey_);
    int result = Call([this] { return SSL_connect(ssl_); });
    if (result == 1) {
      state_ = State::kOpen;
      return 0;
    }
    if (target_.outcome.error != 0) return Fail(target_.outcome.error);
    // A peer that closes in the middle of the handshake left no socket
    // error behind: the handshake itself failed.
    failure_ = HandshakeFailure();
    return Fail(kTlsFailed);
  }

  std::string FailureText() const override { return failure_; }

  std::string Description() const override {
    if (state_ != State::kOpen && state_ != State::kPeerClosed) return std::string();
    const char* version = SSL_get_version(ssl_);
    const char* cipher = SSL_get_cipher_name(ssl_);
    return std::string(version != nullptr ? version : "") + " " + (cipher != nullptr ? cipher : "");
  }

  // The BIO reads the transport through target_, which stays put.
  void Rebind(TlsTransport& transport) override { target_.transport = &transport; }

  void SetResumptionKey(const std::string& key) override { resumptionKey_ = key; }

  int Send(const void* data, int length) override {
    ERR_clear_error();
    if (state_ != State::kOpen && state_ != State::kPeerClosed) {
      Fail(kTlsFailed);
      return -1;
    }
    if (length <= 0) return 0;
    // Without partial writes SSL_write returns only once all of data is sent.
    int result = Call([&] { return SSL_write(ssl_, data, length); });
    if (result > 0) return result;
    Fail(target_.outcome.error != 0 ? target_.outcome.error : kTlsFailed);
    return -1;
  }

  int Recv(void* buffer, int length) override {
    ERR_clear_error();
    if (state_ == State::kPeerClosed) return 0;
    if (state_ != State::kOpen) {
      Fail(kTlsFailed);
      return -1;
    }
    if (length <= 0) return 0;
    int result = Call([&] { return SSL_read(ssl_, buffer, length); });
    if (result > 0) return result;
    if (SSL_get_error(ssl_, result) == SSL_ERROR_ZERO_RETURN) {
      state_ = State::kPeerClosed;
      return 0;
    }
    int cause = kTlsFailed;
    if (target_.outcome.error != 0) {
      cause = target_.outcome.error;
    } else if (target_.outcome.ended) {
      cause = kTlsTruncated;
    }
    Fail(cause);
    return -1;
  }

 private:
  enum class State { kNew, kOpen, kPeerClosed, kFailed };

  bool Configure(const std::string& hostName, const char* caFile) {
    if (hostName.empty()) return false;
    if (caFile != nullptr) {
      X509_STORE* store = posix::TrustStoreWith(caFile, &failure_);
      if (store == nullptr) return false;
      // The session takes the reference TrustStoreWith gave.
      if (SSL_set0_verify_cert_store(ssl_, store) != 1) {
        X509_STORE_free(store);
        return false;
      }
    }
    if (IsIpLiteral(hostName)) {
      // An address is never sent as SNI; the certificate must carry it as
      // an IP subject alternative name.
      return X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl_), hostName.c_str()) == 1;
    }
    SSL_set_hostflags(ssl_, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
    return SSL_set_tlsext_host_name(ssl_, hostName.c_str()) == 1 && SSL_set1_host(ssl_, hostName.c_str()) == 1;
  }

  // Runs one OpenSSL operation to its end. The BIO blocks and never asks for
  // a retry, but OpenSSL may still return "want read/write" after handling
  // a record that carried no application data; the operation is then
  // simply repeated.
  template <class Operation>
  int Call(Operation operation) {
    for (;;) {
      target_.outcome = TransportOutcome{};
      int result = operation();
      if (result > 0) return result;
      int error = SSL_get_error(ssl_, result);
      if ((error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE) && target_.outcome.error == 0 &&
          !target_.outcome.ended) {
        continue;
      }
      return result;
    }
  }

  // What verification objected to, in OpenSSL's words; otherwise the
  // reason of the error that ended the handshake.
  std::string HandshakeFailure() const {
    const long verified = SSL_get_verify_result(ssl_);
    if (verified != X509_V_OK)
      return std::string("certificate verification failed: ") + X509_verify_cert_error_string(verified);
    const char* reason = ERR_reason_error_string(ERR_peek_last_error());
    if (reason != nullptr) return std::string("TLS handshake failed: ") + reason;
    if (target_.outcome.ended) return "TLS handshake failed: the server closed the connection";
    return "TLS handshake failed";
  }

  // Leaves the cause in the thread's error, as every socket call does, and
  // ends the session: OpenSSL allows no further I/O after a fatal error.
  int Fail(int cause) {
    ERR_clear_error();
    state_ = State::kFailed;
    SetThreadError(cause);
    return cause;
  }

  BioTarget target_;
  SSL* ssl_;
  std::string resumptionKey_;
  State state_ = State::kNew;
  std::string failure_;
};

}  // namespace

std::unique_ptr<TlsSession> NewTlsSession(TlsTransport& transport) {
  SSL_CTX* context = posix::TlsClientContext();
  if (context == nullptr) return nullptr;
  SSL* ssl = SSL_new(context);
  if (ssl == nullptr) {
    ERR_clear_error();
    return nullptr;
  }
  auto session = std::make_unique<OpenSslSession>(transport, ssl);
  if (!session->Attach()) {
    ERR_clear_error();
    return nullptr;
  }
  return session;
}

}  // namespace ql::platform
