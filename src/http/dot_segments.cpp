/*
 * Resolves dot segments in one pass, reading path from at and building output. Each turn of the
 * loop either skips a dot segment, dropping output's last segment for "..", or copies one ordinary
 * segment with its leading slash. For "/a/b/../c", output grows to "/a/b", shrinks to "/a" and
 * ends as "/a/c".
 */
#include "http/dot_segments.h"

#include <cstddef>

namespace ql::http {
namespace {

// Moves the last segment of output, with the "/" before it, out of output.
void DropLastSegment(std::string& output) {
  std::size_t slash = output.rfind('/');
  // With no slash left everything goes, and an empty output stays empty, which keeps ".." at the
  // root.
  output.erase(slash == std::string::npos ? 0 : slash);
}

bool StartsWith(const std::string& text, std::size_t at, const char* prefix) {
  return text.compare(at, std::char_traits<char>::length(prefix), prefix) == 0;
}

bool Rest(const std::string& text, std::size_t at, const char* whole) {
  return text.compare(at, std::string::npos, whole) == 0;
}

}  // namespace

std::string RemoveDotSegments(const std::string& path) {
  std::string output;
  std::size_t at = 0;
  while (at < path.size()) {
    if (StartsWith(path, at, "../")) {
      at += 3;
    } else if (StartsWith(path, at, "./")) {
      at += 2;
    } else if (StartsWith(path, at, "/./")) {
      // Skips only "/.", leaving the second slash to lead the next segment.
      at += 2;
    } else if (Rest(path, at, "/.")) {
      output += '/';
      at = path.size();
    } else if (StartsWith(path, at, "/../")) {
      at += 3;
      DropLastSegment(output);
    } else if (Rest(path, at, "/..")) {
      DropLastSegment(output);
      output += '/';
      at = path.size();
    } else if (Rest(path, at, ".") || Rest(path, at, "..")) {
      at = path.size();
    } else {
      // The first segment of what is left, with its leading "/" if any.
      std::size_t end = path.find('/', at + (path[at] == '/' ? 1 : 0));
      if (end == std::string::npos) end = path.size();
      output.append(path, at, end - at);
      at = end;
    }
  }
  return output;
}

}  // namespace ql::http
