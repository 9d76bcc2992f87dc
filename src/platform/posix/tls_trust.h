// The trust a TLS client session verifies against: one client context for
// the process, with the system's roots, and stores that add a caller's own
// certificates to them. Only the OpenSSL session uses these.
#pragma once

#include <openssl/ssl.h>

#include <string>

namespace ql::platform::posix {

// TLS 1.2 at least, peer verification against the system's default roots.
// Made on first use, from any thread; null when OpenSSL cannot make it.
// Sessions its connections receive are kept for resuming, per the key
// OfferKeptSession was given.
SSL_CTX* TlsClientContext();

// Before the handshake of ssl (made from TlsClientContext()): offers the
// newest session kept for key, if any, and has the sessions this
// connection receives kept for key.
void OfferKeptSession(SSL* ssl, const std::string& key);

// A store of the system's roots and every certificate of the PEM file
// caFile, as a new reference for the caller; null when the file cannot be
// read or holds no certificate, with the reason in *failure.
X509_STORE* TrustStoreWith(const char* caFile, std::string* failure);

}  // namespace ql::platform::posix
