#include "http/status_line.h"

namespace ql::http {

std::string StatusLine(const HttpResponse& response) {
  std::string received = response.version + " " + std::to_string(response.status);
  if (!response.reason.empty()) received += " " + response.reason;
  std::string line;
  for (unsigned char c : received) line += c >= 0x20 && c < 0x7f ? static_cast<char>(c) : '?';
  return line;
}

}  // namespace ql::http
