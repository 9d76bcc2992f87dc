// The trust a TLS client session verifies against: one client context for
// the process, with the system's roots, and stores that add a caller's own
// certificates to them. Only the OpenSSL session uses these.
#pragma once

#include <openssl/ssl.h>

#include <string>

namespace ql::platform::posix {

// TLS 1.2 at least, peer verification against the system's default roots.
// Made on first use, from any thread; null when OpenSSL cannot make it.
SSL_CTX* TlsClientContext();

// A store of the system's roots and every certificate of the PEM file
// caFile, as a new reference for the caller; null when the file cannot be
// read or holds no certificate, with the reason in *failure.
X509_STORE* TrustStoreWith(const char* caFile, std::string* failure);

}  // namespace ql::platform::posix
