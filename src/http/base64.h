// Base64 (the standard alphabet, with padding) and the credentials of an
// "Authorization: Basic" header.
#pragma once

#include <string>

namespace ql::http {

std::string Base64(const std::string& bytes);

// The header's value, "Basic " and the base64 of "user:password". The bytes
// are taken as given (UTF-8 from the URL), which is what servers expect.
std::string BasicCredentials(const std::string& user, const std::string& password);

}  // namespace ql::http
