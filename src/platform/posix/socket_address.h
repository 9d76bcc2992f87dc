// Socket addresses cross the boundary with Winsock's family numbers, which
// differ from Linux's for IPv6 (23 against 10); these convert at the calls.
#pragma once

#include <sys/socket.h>

namespace ql::platform::posix {

int NativeFamily(int winsockFamily);  // -1 for a family the backend does not open

// A caller's address with its family in the system's numbering. An address
// too short to hold a family, or too long for any family, is passed on as it
// came, so the system call reports it as it would.
class NativeAddress {
 public:
  NativeAddress(const void* address, int length);
  const sockaddr* get() const { return address_; }
  socklen_t length() const { return length_; }

 private:
  sockaddr_storage storage_;
  const sockaddr* address_;
  socklen_t length_;
};

// Rewrites, in place, the family of an address the system has just written.
void ToWinsockFamily(void* address, socklen_t length);

}  // namespace ql::platform::posix
