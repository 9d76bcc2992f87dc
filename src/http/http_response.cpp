/*
 * Turns response text, arriving in pieces of any size, into header fields and a status line. Feed
 * drives TakeLine, which gathers bytes in pendingLine until a line feed, and hands each finished
 * line to ParseLine. pendingLine carries an unfinished line from one call to the next, and the
 * getters read what ParseLine has stored so far.
 */
#include "http/http_response.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "http/decimal.h"
#include "http/text.h"

namespace ql::http {
namespace {

std::string Trimmed(std::string text) {
  Trim(text);
  return text;
}

}  // namespace

HttpResponse::~HttpResponse() = default;

void HttpResponse::Feed(std::string text) {
  // TakeLine counts in int; a text longer than that is fed slice by slice,
  // which parses the same because a line may span calls.
  const char* data = text.data();
  std::size_t remaining = text.size();
  while (remaining > 0) {
    int length = static_cast<int>(std::min<std::size_t>(remaining, INT_MAX));
    int position = 0;
    // On 0 the loop ends with the partial line still in pendingLine, so the next slice or call
    // goes on appending to it.
    while (TakeLine(data, length, position) == 1) {
      ParseLine(pendingLine);
      pendingLine.clear();
    }
    data += length;
    remaining -= static_cast<std::size_t>(length);
  }
}

int HttpResponse::TakeLine(const char* data, int length, int& position) {
  if (data == nullptr || position < 0 || position >= length) return 0;
  // Whole runs between carriage returns go in at once, not byte by byte.
  const char* end = data + length;
  const char* start = data + position;
  const char* feed = static_cast<const char*>(std::memchr(start, '\n', end - start));
  const char* stop = feed != nullptr ? feed : end;
  for (const char* p = start; p < stop;) {
    // A carriage return is dropped wherever it stands, not just before the line feed: "a\rb\n"
    // yields "ab".
    const char* cr = static_cast<const char*>(std::memchr(p, '\r', stop - p));
    const char* piece = cr != nullptr ? cr : stop;
    pendingLine.append(p, piece - p);
    p = cr != nullptr ? cr + 1 : stop;
  }
  position = static_cast<int>((feed != nullptr ? feed + 1 : end) - data);
  return feed != nullptr ? 1 : 0;
}

void HttpResponse::ParseLine(std::string line) {
  std::size_t colon = Find(line, ":");
  if (colon != kNotFound) {
    std::string name = Trimmed(Left(line, colon));
    ToLower(name);
    std::string value = Trimmed(line.substr(colon + 1));
    if (name == "content-length") contentLengthFields.push_back(value);
    headers.Set(name, value);
    return;
  }

  std::size_t space = Find(line, " ");
  // A blank line has no space either, so it ends here and changes nothing.
  if (space == kNotFound || space == 0) return;
  version = Trimmed(Left(line, space));

  std::string rest = line.substr(space + 1);
  std::size_t second = Find(rest, " ");
  if (second == kNotFound || second == 0) return;
  status = ReadInt32(Trimmed(Left(rest, second)));
  reason = Trimmed(rest.substr(second + 1));
}

std::string HttpResponse::GetHeader(std::string name) const {
  // ParseLine stores names in lower case, so the lookup must use the same form.
  ToLower(name);
  return headers.Get(name);
}

long long HttpResponse::ContentLength() const { return ReadInt64Wrapping(GetHeader("content-length")); }

}  // namespace ql::http
