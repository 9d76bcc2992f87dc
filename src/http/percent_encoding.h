// Percent-encoding of the request target and decoding of user info.
#pragma once

#include <string>

namespace ql::http {

bool IsHexDigit(char byte);

// Appends text to target with every byte outside 0x21-0x7E written as "%XX",
// so CR, LF, NUL and the space can never split the request line. A "%" that
// already starts "%XX" passes unchanged (the URL was encoded by its writer);
// any other "%" becomes "%25". Encoding an encoded target changes nothing.
void EncodeTarget(const std::string& text, std::string& target);

// Replaces each "%XX" by its byte; a "%" without two hex digits stays as it is.
std::string PercentDecode(const std::string& text);

}  // namespace ql::http
