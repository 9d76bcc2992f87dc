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
    bool scheme_byte = IsAlpha(byte) || (byte >= '0' && byte <= '9') || byte == '+' ||
                       byte == '-' || byte == '.';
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
  query = mark == kNotFound ? "" : target.substr(mark);
}

}  // namespace

bool ResolveLocation(const WebUrl& current, const std::string& location, WebUrl& resolved) {
  std::string reference = Left(location, location.find('#'));
  WebUrl result;

  if (HasScheme(reference) || reference.compare(0, 2, "//") == 0) {
    std::string absolute = reference;
    if (!HasScheme(reference)) {
      absolute = (current.scheme == WebScheme::kHttps ? "https:" : "http:") + reference;
    }
    if (!ParseWebUrl(absolute, result)) return false;
  } else {
    result = current;
    result.has_user_info = false;
    std::string base_path;
    std::string base_query;
    SplitTarget(current.target, base_path, base_query);
    std::string encoded;
    EncodeTarget(reference, encoded);
    std::string path;
    std::string query;
    SplitTarget(encoded, path, query);
    if (reference.empty()) {
      result.target = current.target;
    } else if (path.empty()) {
      result.target = base_path + query;
    } else if (path[0] == '/') {
      result.target = RemoveDotSegments(path) + query;
    } else {
      result.target = RemoveDotSegments(Merge(base_path, path)) + query;
    }
  }

  if (!result.has_user_info && current.has_user_info && SameOrigin(current, result)) {
    result.has_user_info = true;
    result.user = current.user;
    result.password = current.password;
  } else if (!result.has_user_info) {
    result.user.clear();
    result.password.clear();
  }
  resolved = result;
  return true;
}

}  // namespace ql::http
