// Reading what the client sent, on the server side of the tests: the request
// line, header lookup with ASCII case ignored (the library sends names such
// as "RANGE" and "host"), and the byte range a Range value asks for.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace ql::test {

struct RequestHead {
  std::string method;
  std::string target;
  std::string version;
  std::vector<std::pair<std::string, std::string>> headers;  // in order, values trimmed
  bool complete = false;                                     // ended with CR LF CR LF

  // The first value of the header with that name, or empty.
  std::string Header(const std::string& name) const;
  bool HasHeader(const std::string& name) const;
};

RequestHead ParseRequestHead(const std::string& bytes);

struct ByteRange {
  enum class Kind { kWhole, kPart, kUnsatisfiable };
  Kind kind = Kind::kWhole;
  std::int64_t first = 0;
  std::int64_t last = 0;  // inclusive
};

// The range a Range value asks of a resource of `length` bytes: one range of
// the forms bytes=a-b, bytes=a- and bytes=-n. An absent or malformed value,
// or a list of ranges, asks for the whole resource, as a server may answer.
ByteRange ParseByteRange(const std::string& value, std::int64_t length);

bool EqualsIgnoringCase(const std::string& a, const std::string& b);
// Whether a comma-separated header value (a Connection value) holds the
// token, ASCII case ignored.
bool HasToken(const std::string& value, const std::string& token);

}  // namespace ql::test
