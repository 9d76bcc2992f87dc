/*
 * Turns the raw text of a client's request into fields a test can ask about, and a Range value
 * into concrete offsets. ParseRequestHead splits the bytes into lines, takes the request line
 * apart at its spaces and keeps the headers in arrival order, duplicates included; a head that was
 * cut off is parsed as far as it goes. Header names are stored as received, and case is ignored
 * only at lookup. ParseByteRange answers malformed input with the whole-resource default instead
 * of an error.
 */
#include "support/request_head.h"

#include <cstddef>

namespace ql::test {
namespace {

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string Trim(const std::string& text) {
  std::size_t begin = text.find_first_not_of(" \t");
  if (begin == std::string::npos) return std::string();
  std::size_t end = text.find_last_not_of(" \t");
  return text.substr(begin, end - begin + 1);
}

// A decimal number made of digits only; false when empty, signed or too long.
bool ParseDecimal(const std::string& text, std::int64_t* value) {
  // Eighteen digits stay below 10^18, which an int64 holds, so the loop cannot overflow. The
  // output is written only on success.
  if (text.empty() || text.size() > 18) return false;
  std::int64_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  *value = v;
  return true;
}

std::vector<std::string> Lines(const std::string& bytes) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < bytes.size()) {
    std::size_t end = bytes.find('\n', start);
    if (end == std::string::npos) end = bytes.size();
    std::string line = bytes.substr(start, end - start);
    // A bare LF ends a line as well as CR LF does: "a\r\nb" and "a\nb" both give "a" and "b".
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

}  // namespace

bool EqualsIgnoringCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (Lower(a[i]) != Lower(b[i])) return false;
  }
  return true;
}

bool HasToken(const std::string& value, const std::string& token) {
  std::size_t start = 0;
  while (start <= value.size()) {
    std::size_t comma = value.find(',', start);
    if (comma == std::string::npos) comma = value.size();
    // Elements are trimmed and compared whole, so "close" is found in "keep-alive, Close" but not
    // in "closed".
    if (EqualsIgnoringCase(Trim(value.substr(start, comma - start)), token)) return true;
    start = comma + 1;
  }
  return false;
}

std::string RequestHead::Header(const std::string& name) const {
  for (const auto& header : headers) {
    if (EqualsIgnoringCase(header.first, name)) return header.second;
  }
  return std::string();
}

bool RequestHead::HasHeader(const std::string& name) const {
  for (const auto& header : headers) {
    if (EqualsIgnoringCase(header.first, name)) return true;
  }
  return false;
}

RequestHead ParseRequestHead(const std::string& bytes) {
  RequestHead head;
  std::size_t end = bytes.find("\r\n\r\n");
  head.complete = end != std::string::npos;
  // Cutting at the blank line keeps body bytes from being read as headers.
  std::vector<std::string> lines = Lines(head.complete ? bytes.substr(0, end) : bytes);
  if (lines.empty()) return head;

  const std::string& requestLine = lines[0];
  std::size_t firstSpace = requestLine.find(' ');
  std::size_t lastSpace = requestLine.rfind(' ');
  head.method = requestLine.substr(0, firstSpace);
  if (firstSpace != std::string::npos) {
    // Splitting at the first and the last space keeps inner spaces in the target: "GET /a b
    // HTTP/1.1" gives "/a b". With one space, as in "GET /a", both positions are equal and the
    // version stays empty.
    if (lastSpace > firstSpace) {
      head.target = requestLine.substr(firstSpace + 1, lastSpace - firstSpace - 1);
      head.version = requestLine.substr(lastSpace + 1);
    } else {
      head.target = requestLine.substr(firstSpace + 1);
    }
  }
  for (std::size_t i = 1; i < lines.size(); ++i) {
    std::size_t colon = lines[i].find(':');
    // Only the first colon splits a line, so "Host: a:80" keeps "a:80" as its value.
    if (colon == std::string::npos) continue;
    head.headers.emplace_back(Trim(lines[i].substr(0, colon)), Trim(lines[i].substr(colon + 1)));
  }
  return head;
}

ByteRange ParseByteRange(const std::string& value, std::int64_t length) {
  ByteRange whole;
  std::string text = Trim(value);
  std::size_t equals = text.find('=');
  if (equals == std::string::npos || !EqualsIgnoringCase(Trim(text.substr(0, equals)), "bytes")) {
    return whole;
  }
  std::string set = Trim(text.substr(equals + 1));
  std::size_t dash = set.find('-');
  if (dash == std::string::npos || set.find(',') != std::string::npos) return whole;
  std::string firstText = Trim(set.substr(0, dash));
  std::string lastText = Trim(set.substr(dash + 1));

  ByteRange range;
  range.kind = ByteRange::Kind::kPart;
  std::int64_t first = 0;
  std::int64_t last = 0;
  if (firstText.empty()) {
    std::int64_t suffix = 0;
    if (!ParseDecimal(lastText, &suffix)) return whole;
    if (suffix == 0 || length == 0) {
      range.kind = ByteRange::Kind::kUnsatisfiable;
      return range;
    }
    // For "bytes=-500", 1000 bytes give 500-999, while 200 bytes give 0-199.
    range.first = suffix >= length ? 0 : length - suffix;
    range.last = length - 1;
    return range;
  }
  if (!ParseDecimal(firstText, &first)) return whole;
  // An open end skips the order test: "bytes=200-" of 100 bytes gets last 99 and is found
  // unsatisfiable below, while "bytes=5-2" is malformed and asks for the whole.
  if (lastText.empty()) {
    last = length - 1;
  } else if (!ParseDecimal(lastText, &last) || last < first) {
    return whole;
  }
  if (first >= length) {
    range.kind = ByteRange::Kind::kUnsatisfiable;
    return range;
  }
  range.first = first;
  // An end past the resource is clipped: "bytes=90-150" of 100 bytes gives 90-99.
  range.last = last >= length ? length - 1 : last;
  return range;
}

}  // namespace ql::test
