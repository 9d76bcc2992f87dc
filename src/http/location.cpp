/*
 * Resolves a redirect target against the current URL. ResolveLocation refuses ambiguous
 * authorities, cuts the fragment and takes one of three routes: an absolute reference, a "//host"
 * reference that borrows the current scheme, or a target on the current host built by
 * RelativeTarget. User info is settled last, for all three routes.
 */
#include "http/location.h"

#include <cstddef>

#include "http/dot_segments.h"
#include "http/percent_encoding.h"
#include "http/text.h"

namespace ql::http {
namespace {

bool IsAlpha(char byte) { return (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z'); }

// A scheme is a letter, then letters, digits, "+", "-" or ".", then ":",
// all before the first "/", "?" or "#"; "a/b:c" is a relative path.
bool HasScheme(const std::string& reference) {
  if (reference.empty() || !IsAlpha(reference[0])) return false;
  for (std::size_t i = 1; i < reference.size(); ++i) {
    char byte = reference[i];
    if (byte == ':') return true;
    bool scheme_byte = IsAlpha(byte) || (byte >= '0' && byte <= '9') || byte == '+' || byte == '-' || byte == '.';
    // "/", "?" and "#" are not scheme bytes, so "a/b:c" fails here before its colon is seen.
    if (!scheme_byte) return false;
  }
  return false;
}

// The base path up to and including its last "/", then the reference.
std::string Merge(const std::string& base_path, const std::string& reference_path) {
  std::size_t slash = base_path.rfind('/');
  if (slash == kNotFound) return "/" + reference_path;
  return base_path.substr(0, slash + 1) + reference_path;
}

void SplitTarget(const std::string& target, std::string& path, std::string& query) {
  std::size_t mark = target.find('?');
  path = Left(target, mark);
  // The query keeps its "?", so path + query gives the target back.
  query = mark == kNotFound ? "" : target.substr(mark);
}

// Where a reference without scheme or host leads on the current host.
std::string RelativeTarget(const std::string& base_target, const std::string& reference) {
  // A location that was just a fragment arrives here empty and keeps both path and query.
  if (reference.empty()) return base_target;
  std::string base_path;
  std::string base_query;
  SplitTarget(base_target, base_path, base_query);
  std::string encoded;
  EncodeTarget(reference, encoded);
  std::string path;
  std::string query;
  SplitTarget(encoded, path, query);
  // "?x=1" on "/a?y=2" gives "/a?x=1": the path stays and the old query goes.
  if (path.empty()) return base_path + query;
  if (path[0] == '/') return RemoveDotSegments(path) + query;
  // Base "/a/b/c" and reference "../d" merge to "/a/b/../d", which becomes "/a/d".
  return RemoveDotSegments(Merge(base_path, path)) + query;
}

bool IsSlash(char byte) { return byte == '/' || byte == '\\'; }

}  // namespace

bool HasBackslashAuthority(const std::string& location) {
  std::string reference = Left(location, location.find('#'));
  std::size_t start = HasScheme(reference) ? reference.find(':') + 1 : 0;
  if (reference.size() < start + 2 || !IsSlash(reference[start]) || !IsSlash(reference[start + 1])) return false;
  // The two opening slashes stay in the piece, so a backslash among them counts too; the search
  // for its end starts behind them.
  std::string authority = reference.substr(start, reference.find_first_of("/?", start + 2) - start);
  return authority.find('\\') != kNotFound;
}

bool ResolveLocation(const WebUrl& current, const std::string& location, WebUrl& resolved) {
  if (HasBackslashAuthority(location)) return false;
  std::string reference = Left(location, location.find('#'));
  WebUrl result;
  if (HasScheme(reference)) {
    if (!ParseWebUrl(reference, result)) return false;
  } else if (reference.compare(0, 2, "//") == 0) {
    std::string scheme = current.scheme == WebScheme::kHttps ? "https:" : "http:";
    if (!ParseWebUrl(scheme + reference, result)) return false;
  } else {
    // The copy keeps scheme, host and port. User info is cleared here so that the origin check
    // below alone decides whether it returns.
    result = current;
    result.target = RelativeTarget(current.target, reference);
    result.has_user_info = false;
    result.user.clear();
    result.password.clear();
  }

  if (!result.has_user_info && current.has_user_info && SameOrigin(current, result)) {
    result.has_user_info = true;
    result.user = current.user;
    result.password = current.password;
  }
  // Written after the last read of current, so a failure leaves resolved untouched and both may be
  // the same object.
  resolved = result;
  return true;
}

}  // namespace ql::http
