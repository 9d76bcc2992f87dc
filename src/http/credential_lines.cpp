/*
 * Filters a block of header lines by rebuilding it from the lines whose name is not one of three
 * credential headers. Names are compared on a trimmed, lower-cased copy, so kept lines retain
 * their spelling.
 */
#include "http/credential_lines.h"

#include "http/text.h"

namespace ql::http {
namespace {

bool CarriesCredentials(const std::string& line) {
  std::size_t colon = Find(line, ":");
  if (colon == kNotFound) return false;
  std::string name = Left(line, colon);
  Trim(name);
  ToLower(name);
  return name == "authorization" || name == "cookie" || name == "proxy-authorization";
}

}  // namespace

std::string WithoutCredentialLines(const std::string& text) {
  static const std::string kLineEnd = "\r\n";
  std::string kept;
  std::size_t lineStart = 0;
  for (;;) {
    std::size_t lineEnd = Find(text, kLineEnd, lineStart);
    std::string line = lineEnd == kNotFound ? text.substr(lineStart) : text.substr(lineStart, lineEnd - lineStart);
    if (!CarriesCredentials(line)) {
      // The separator goes before a line, not after it, so dropping the last line leaves no
      // dangling CR LF.
      if (!kept.empty()) kept += kLineEnd;
      kept += line;
    }
    if (lineEnd == kNotFound) break;
    lineStart = lineEnd + kLineEnd.size();
  }
  return kept;
}

}  // namespace ql::http
