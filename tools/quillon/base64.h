// -u user:password as the header value that carries it.
#pragma once

#include <string>

namespace quillon_cli {

// "Basic " and the base64 of the bytes of userColonPassword, as typed.
std::string BasicCredentials(const std::string& userColonPassword);

}  // namespace quillon_cli
