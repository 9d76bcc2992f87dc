// The three host forms a URL may name: a registered name, a dotted IPv4
// address or an IPv6 address (the text between the brackets).
#pragma once

#include <string>

namespace ql::http {

enum class HostKind { kName, kIpv4, kIpv6 };

// Four decimal parts 0-255 without leading zeros: "010" or "0x7f" could be
// read as octal or hex by a resolver, so they are not guessed at.
bool IsDottedIpv4(const std::string& text);

// Hex groups of one to four digits, at most one "::", optionally ending in a
// dotted IPv4 address. A zone ("%eth0") names an interface of this machine,
// means nothing to the server, and is refused.
bool IsIpv6Address(const std::string& text);

// Labels of letters, digits, "-" and "_", 1-63 bytes each, 253 bytes in all,
// with an optional final dot. A name whose last label is all digits is not a
// name but a malformed address ("127.1", "1.2.3.256") and is refused, so the
// resolver is never left to guess what it means.
bool IsRegisteredName(const std::string& text);

}  // namespace ql::http
