/*
 * Checks a response head's first line byte by byte at fixed positions, and turns a parsed answer's
 * version, status and reason back into one printable line.
 */
#include "http/status_line.h"

#include <cstddef>

namespace ql::http {
namespace {

bool IsDigit(char byte) { return byte >= '0' && byte <= '9'; }

}  // namespace

bool ReadStatusLine(const std::string& head, StatusLine& line) {
  std::size_t end = head.find('\n');
  if (end == std::string::npos) return false;
  // A head that begins with the line feed has end 0; the test keeps the index from wrapping.
  if (end > 0 && head[end - 1] == '\r') --end;
  const std::string text = head.substr(0, end);
  // "HTTP/1.1 200" is the shortest: twelve bytes.
  if (text.size() < 12 || text.compare(0, 5, "HTTP/") != 0 || !IsDigit(text[5]) || text[6] != '.' ||
      !IsDigit(text[7]) || text[8] != ' ' || !IsDigit(text[9]) || text[9] == '0' || !IsDigit(text[10]) ||
      !IsDigit(text[11])) {
    return false;
  }
  // Refuses a fourth digit: in "HTTP/1.1 2000" byte 12 is '0'.
  if (text.size() > 12 && text[12] != ' ') return false;
  line.version = text.substr(0, 8);
  line.status = (text[9] - '0') * 100 + (text[10] - '0') * 10 + (text[11] - '0');
  return true;
}

std::string StatusLineText(const HttpResponse& response) {
  std::string received = response.version + " " + std::to_string(response.status);
  if (!response.reason.empty()) received += " " + response.reason;
  std::string line;
  for (unsigned char c : received) line += c >= 0x20 && c < 0x7f ? static_cast<char>(c) : '?';
  return line;
}

}  // namespace ql::http
