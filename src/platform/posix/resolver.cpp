// getaddrinfo, answered in Winsock's terms: its families, its layouts, its
// numbers for a failed look-up.
#include "platform/resolver.h"

#include <errno.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstring>

#include "platform/posix/socket_table.h"

namespace ql::platform {
namespace {

int WinsockErrorFromResolver(int error) {
  switch (error) {
    case EAI_NONAME: return kWsaHostNotFound;
#ifdef EAI_NODATA
    case EAI_NODATA: return kWsaHostNotFound;  // Winsock does not tell the two apart
#endif
#ifdef EAI_ADDRFAMILY
    case EAI_ADDRFAMILY: return kWsaHostNotFound;
#endif
    case EAI_AGAIN: return kWsaTryAgain;
    case EAI_FAIL: return kWsaNoRecovery;
    case EAI_MEMORY: return kWsaEnobufs;
    case EAI_FAMILY: return kWsaEafnosupport;
    // The resolver leaves the real cause in errno here, so this must run before another call can
    // change it.
    case EAI_SYSTEM: return posix::WinsockErrorFromErrno(errno);
    default: return kWsaNoRecovery;
  }
}

// Copies one result into the Winsock layout and returns false, adding nothing, for other families
// or an entry too short for its type. The family is written again after the copy because the
// system's number for IPv6 can differ from Winsock's.
bool Append(const addrinfo& entry, std::vector<SocketAddress>* out) {
  SocketAddress address;
  if (entry.ai_family == AF_INET && entry.ai_addrlen >= sizeof(sockaddr_in)) {
    std::memcpy(&address.v4, entry.ai_addr, sizeof address.v4);
    address.v4.family = kAfInet;
    address.length = sizeof address.v4;
  } else if (entry.ai_family == AF_INET6 && entry.ai_addrlen >= sizeof(sockaddr_in6)) {
    std::memcpy(&address.v6, entry.ai_addr, sizeof address.v6);
    address.v6.family = kAfInet6;
    address.length = sizeof address.v6;
  } else {
    return false;
  }
  address.SetPort(0);
  out->push_back(address);
  return true;
}

}  // namespace

// Returns 0 or the Winsock error, which is also left as the thread error. Earlier contents of out
// are dropped even when the look-up fails.
int ResolveHost(const char* host, bool numericOnly, std::vector<SocketAddress>* out) {
  out->clear();
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  // Without a socket type, getaddrinfo may list the same address once for each type, and out would
  // hold duplicates.
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_protocol = IPPROTO_TCP;
  // With AI_NUMERICHOST only address literals are accepted and no name look-up is made; a host
  // name fails with EAI_NONAME, hence kWsaHostNotFound.
  hints.ai_flags = numericOnly ? AI_NUMERICHOST : 0;
  addrinfo* list = nullptr;
  int r = ::getaddrinfo(host, nullptr, &hints, &list);
  if (r != 0) {
    int error = WinsockErrorFromResolver(r);
    SetThreadError(error);
    return error;
  }
  for (const addrinfo* entry = list; entry != nullptr; entry = entry->ai_next) Append(*entry, out);
  ::freeaddrinfo(list);
  // The look-up can succeed and still leave nothing if Append turned down each entry; callers then
  // see host not found, so success means at least one address.
  if (out->empty()) {
    SetThreadError(kWsaHostNotFound);
    return kWsaHostNotFound;
  }
  return 0;
}

}  // namespace ql::platform
