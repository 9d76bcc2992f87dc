#include "platform/posix/tls_trust.h"

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <cstddef>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace ql::platform::posix {
namespace {

// A caFile is usually the same few certificates for every connection of a
// process, and loading the system's roots for each would cost milliseconds,
// so stores are kept by the file's bytes. Reading the bytes every time means
// a file that changes or goes away is noticed at the next connection.
constexpr std::size_t kKeptStores = 8;
// Far beyond any real bundle; a larger "caFile" is not one.
constexpr long kLargestCaFile = 16L * 1024 * 1024;

bool ReadWhole(const char* path, std::string* bytes) {
  BIO* file = BIO_new_file(path, "rb");
  if (file == nullptr) return false;
  char piece[16384];
  bool ok = true;
  for (;;) {
    int n = BIO_read(file, piece, sizeof piece);
    if (n <= 0) break;
    bytes->append(piece, static_cast<std::size_t>(n));
    if (bytes->size() > static_cast<std::size_t>(kLargestCaFile)) {
      ok = false;
      break;
    }
  }
  BIO_free(file);
  return ok;
}

// The system's roots plus every certificate in pem; null when pem holds none.
X509_STORE* NewStore(const std::string& pem) {
  BIO* source = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
  if (source == nullptr) return nullptr;
  X509_STORE* store = X509_STORE_new();
  int added = 0;
  if (store != nullptr && X509_STORE_set_default_paths(store) == 1) {
    while (X509* certificate = PEM_read_bio_X509(source, nullptr, nullptr, nullptr)) {
      if (X509_STORE_add_cert(store, certificate) == 1) ++added;
      X509_free(certificate);
    }
  }
  BIO_free(source);
  // The loop ends on the error of finding no further certificate.
  ERR_clear_error();
  if (added == 0) {
    X509_STORE_free(store);
    return nullptr;
  }
  return store;
}

struct KeptStore {
  std::string pem;
  X509_STORE* store;
};

// Never destroyed: sessions may still be verifying on other threads while
// the process exits, and OpenSSL frees its own state at exit.
std::mutex& KeptLock() {
  static auto* lock = new std::mutex;
  return *lock;
}
std::vector<KeptStore>& Kept() {
  static auto* kept = new std::vector<KeptStore>;
  return *kept;
}

}  // namespace

SSL_CTX* TlsClientContext() {
  static SSL_CTX* context = [] {
    SSL_CTX* made = SSL_CTX_new(TLS_client_method());
    if (made == nullptr) return made;
    SSL_CTX_set_min_proto_version(made, TLS1_2_VERSION);
    SSL_CTX_set_verify(made, SSL_VERIFY_PEER, nullptr);
    // Sessions are not resumed: every connection verifies its peer anew.
    SSL_CTX_set_session_cache_mode(made, SSL_SESS_CACHE_OFF);
    SSL_CTX_set_default_verify_paths(made);
    ERR_clear_error();
    return made;
  }();
  return context;
}

X509_STORE* TrustStoreWith(const char* caFile, std::string* failure) {
  std::string pem;
  if (!ReadWhole(caFile, &pem)) {
    ERR_clear_error();
    *failure = std::string("cannot read caFile ") + caFile;
    return nullptr;
  }
  std::lock_guard<std::mutex> guard(KeptLock());
  std::vector<KeptStore>& kept = Kept();
  for (KeptStore& entry : kept) {
    if (entry.pem == pem) {
      X509_STORE_up_ref(entry.store);
      return entry.store;
    }
  }
  X509_STORE* store = NewStore(pem);
  if (store == nullptr) {
    *failure = std::string("caFile ") + caFile + " holds no certificate";
    return nullptr;
  }
  if (kept.size() == kKeptStores) {
    X509_STORE_free(kept.front().store);
    kept.erase(kept.begin());
  }
  X509_STORE_up_ref(store);
  kept.push_back(KeptStore{std::move(pem), store});
  return store;
}

}  // namespace ql::platform::posix
