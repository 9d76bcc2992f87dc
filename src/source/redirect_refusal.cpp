/*
 * Builds the refusal text from the reason and status, then an ending chosen by the response's
 * Location.
 */
#include "source/redirect_refusal.h"

#include "http/location.h"

namespace ql::source {

std::string RedirectRefusal(const char* why, const http::HttpResponse& response, const http::WebUrl& current) {
  std::string text = std::string("redirect not followed: ") + why + " (" + std::to_string(response.status);
  const std::string location = response.GetHeader("Location");
  http::WebUrl next;
  if (location.empty()) {
    text += " without Location";
  } else if (http::ResolveLocation(current, location, next)) {
    // next is filled by the resolve in the condition above, so only this branch may use it.
    text += " to " + http::UrlForReport(next);
  } else {
    text += " to a Location that cannot be resolved";
  }
  return text + ")";
}

}  // namespace ql::source
