// Splits an "http://" URL with a numeric IPv4 server into the address, port
// and request target the HTTP source connects to and asks for.
#pragma once

#include <cstdint>
#include <string>

namespace ql::http {

// 1 when the URL is accepted, 0 when not. On refusal for a missing scheme
// nothing is written; on refusal of the host text (address 0xffffffff) or of
// the port, address and port are written and path is not. A port must hold a
// digit and lie in 1-65535; leading blanks and zeros are allowed. The escaped target is appended to path,
// which the caller hands in empty.
int ParseUrl(std::string url, std::uint32_t& address, std::int32_t& port, std::string& path);

// Appends text to path, writing a space as "%20" and every control byte
// (0x00-0x1F, 0x7F) as "%XX": the path goes into the request line, where a
// raw CR or LF would start a line of the URL's choosing.
void EscapeSpaces(const std::string& text, std::string& path);

}  // namespace ql::http
