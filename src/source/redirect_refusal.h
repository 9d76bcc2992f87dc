// A redirect the extended source does not follow, in words for a person.
#pragma once

#include <string>

#include "http/http_response.h"
#include "http/web_url.h"

namespace ql::source {

// "redirect not followed: <why> (302 to http://host/x)". The Location is
// resolved against current and written as reported URLs are, so user info
// in it never shows; one that does not resolve is described, not quoted.
std::string RedirectRefusal(const char* why, const http::HttpResponse& response, const http::WebUrl& current);

}  // namespace ql::source
