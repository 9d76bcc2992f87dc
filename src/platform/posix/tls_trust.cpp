#include "platform/posix/tls_trust.h"

#include <dirent.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <map>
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

// The system's roots are found by the hashed directory where it has one
// (a Debian-style /etc/ssl/certs): a verification then reads only the
// issuers it looks up, instead of the whole bundle (some 150 certificates,
// tens of milliseconds) before the first handshake. Without such a
// directory, or where the environment names its own file or directory as
// OpenSSL reads them, the default paths are loaded as OpenSSL has them.
bool HasHashedCertificates(const char* directory) {
  DIR* listing = opendir(directory);
  if (listing == nullptr) return false;
  bool found = false;
  while (dirent* entry = readdir(listing)) {
    const std::size_t n = std::strlen(entry->d_name);
    // A subject hash is 8 hex digits, then ".0" for the first certificate.
    if (n == 10 && std::strcmp(entry->d_name + 8, ".0") == 0) {
      found = true;
      break;
    }
  }
  closedir(listing);
  return found;
}

const char* HashedRootsDirectory() {
  static const char* directory = []() -> const char* {
    if (std::getenv(X509_get_default_cert_file_env()) != nullptr ||
        std::getenv(X509_get_default_cert_dir_env()) != nullptr)
      return nullptr;
    const char* dir = X509_get_default_cert_dir();
    return dir != nullptr && HasHashedCertificates(dir) ? dir : nullptr;
  }();
  return directory;
}

bool AddSystemRoots(X509_STORE* store) {
  const char* directory = HashedRootsDirectory();
  if (directory == nullptr) return X509_STORE_set_default_paths(store) == 1;
  return X509_STORE_load_path(store, directory) == 1;
}

// A store for a caFile gets the roots the process's context loaded already,
// so a bundle file is parsed once per process, not once per caFile: the
// certificates it holds are shared, and a directory is looked up lazily.
bool AddLoadedRoots(X509_STORE* store) {
  if (HashedRootsDirectory() != nullptr) return AddSystemRoots(store);
  SSL_CTX* context = TlsClientContext();
  if (context == nullptr) return X509_STORE_set_default_paths(store) == 1;
  X509_STORE* roots = SSL_CTX_get_cert_store(context);
  if (X509_STORE_lock(roots) != 1) return false;
  STACK_OF(X509_OBJECT)* objects = X509_STORE_get0_objects(roots);
  for (int i = 0; i < sk_X509_OBJECT_num(objects); ++i) {
    X509* certificate = X509_OBJECT_get0_X509(sk_X509_OBJECT_value(objects, i));
    if (certificate != nullptr) X509_STORE_add_cert(store, certificate);
  }
  X509_STORE_unlock(roots);
  const char* directory = std::getenv(X509_get_default_cert_dir_env());
  X509_STORE_load_path(store, directory != nullptr ? directory : X509_get_default_cert_dir());
  ERR_clear_error();
  return true;
}

// The system's roots plus every certificate in pem; null when pem holds none.
X509_STORE* NewStore(const std::string& pem) {
  BIO* source = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
  if (source == nullptr) return nullptr;
  X509_STORE* store = X509_STORE_new();
  int added = 0;
  if (store != nullptr && AddLoadedRoots(store)) {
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

// Sessions kept for resuming, the newest per origin key. A TLS 1.3 server
// sends its tickets after the handshake, so they are kept as they arrive
// (OpenSSL's new-session callback) rather than taken after SSL_connect.
constexpr std::size_t kKeptSessions = 64;

struct SessionKeeper {
  std::mutex lock;
  std::map<std::string, SSL_SESSION*> sessions;
  int keyIndex = -1;  // SSL ex_data slot: the connection's std::string* key
};

// Never destroyed, as the stores above.
SessionKeeper& Keeper() {
  static auto* keeper = new SessionKeeper;
  return *keeper;
}

void FreeKey(void*, void* pointer, CRYPTO_EX_DATA*, int, long, void*) { delete static_cast<std::string*>(pointer); }

// Takes the reference OpenSSL hands over (result 1) when the connection has a key.
int KeepNewSession(SSL* ssl, SSL_SESSION* session) {
  SessionKeeper& keeper = Keeper();
  auto* key = static_cast<std::string*>(SSL_get_ex_data(ssl, keeper.keyIndex));
  if (key == nullptr || key->empty() || SSL_SESSION_is_resumable(session) != 1) return 0;
  SSL_SESSION* replaced = nullptr;
  {
    std::lock_guard<std::mutex> guard(keeper.lock);
    auto found = keeper.sessions.find(*key);
    if (found != keeper.sessions.end()) {
      replaced = found->second;
      found->second = session;
    } else {
      if (keeper.sessions.size() >= kKeptSessions) {
        replaced = keeper.sessions.begin()->second;
        keeper.sessions.erase(keeper.sessions.begin());
      }
      keeper.sessions.emplace(*key, session);
    }
  }
  if (replaced != nullptr) SSL_SESSION_free(replaced);
  return 1;
}

}  // namespace

SSL_CTX* TlsClientContext() {
  static SSL_CTX* context = [] {
    SSL_CTX* made = SSL_CTX_new(TLS_client_method());
    if (made == nullptr) return made;
    SSL_CTX_set_min_proto_version(made, TLS1_2_VERSION);
    SSL_CTX_set_verify(made, SSL_VERIFY_PEER, nullptr);
    // Sessions are resumed only from the library's own keeper, by origin:
    // OpenSSL's internal client cache would not tell origins apart.
    SessionKeeper& keeper = Keeper();
    keeper.keyIndex = SSL_get_ex_new_index(0, nullptr, nullptr, nullptr, FreeKey);
    if (keeper.keyIndex >= 0) {
      SSL_CTX_set_session_cache_mode(made, SSL_SESS_CACHE_CLIENT | SSL_SESS_CACHE_NO_INTERNAL_STORE);
      SSL_CTX_sess_set_new_cb(made, KeepNewSession);
    } else {
      SSL_CTX_set_session_cache_mode(made, SSL_SESS_CACHE_OFF);
    }
    if (!AddSystemRoots(SSL_CTX_get_cert_store(made))) SSL_CTX_set_default_verify_paths(made);
    ERR_clear_error();
    return made;
  }();
  return context;
}

void OfferKeptSession(SSL* ssl, const std::string& key) {
  SessionKeeper& keeper = Keeper();
  if (keeper.keyIndex < 0 || key.empty()) return;
  auto* owned = new std::string(key);
  if (SSL_set_ex_data(ssl, keeper.keyIndex, owned) != 1) {
    delete owned;
    return;
  }
  std::lock_guard<std::mutex> guard(keeper.lock);
  auto found = keeper.sessions.find(key);
  // SSL_set_session takes a reference of its own.
  if (found != keeper.sessions.end()) SSL_set_session(ssl, found->second);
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
