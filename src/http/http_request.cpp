#include "http/http_request.h"

#include <cstring>

#include "http/text.h"

namespace ql::http {
namespace {

std::string FromText(const char* text) { return text == nullptr ? std::string() : std::string(text); }

void SetLowerCased(HeaderMap& headers, std::string name, const std::string& value) {
  ToLower(name);
  headers.Set(name, value);
}

}  // namespace

HttpRequest::~HttpRequest() = default;

void HttpRequest::SetVersion(const char* version) { version_ = FromText(version); }

void HttpRequest::SetMethod(const char* method, const char* target) {
  method_ = FromText(method);
  target_ = FromText(target);
}

void HttpRequest::SetHeader(const char* name, const char* value) {
  SetLowerCased(headers_, FromText(name), FromText(value));
}

void HttpRequest::AddHeaders(std::string text) {
  static const std::string kLineEnd = "\r\n";
  std::size_t lineStart = 0;
  while (true) {
    std::size_t lineEnd = Find(text, kLineEnd, lineStart);
    std::string line = lineEnd == kNotFound ? text.substr(lineStart) : text.substr(lineStart, lineEnd - lineStart);
    std::size_t colon = Find(line, ":");
    if (colon != kNotFound) {
      std::string name = Left(line, colon);
      std::string value = line.substr(colon + 1);
      Trim(name);
      Trim(value);
      SetLowerCased(headers_, name, value);
    }
    if (lineEnd == kNotFound) break;
    lineStart = lineEnd + kLineEnd.size();
  }
}

void HttpRequest::SetRange(long long first, long long last) {
  if (first < 0) first = 0;
  std::string value = "bytes=" + std::to_string(first) + "-";
  if (last != -1) value += std::to_string(last);
  headers_.Set("RANGE", value);
}

std::string HttpRequest::Text() const {
  std::string text = method_ + " " + target_ + " " + version_ + "\r\n";
  for (const auto& [name, value] : headers_) text += name + ":" + value + "\r\n";
  text += "\r\n";
  return text;
}

bool HttpRequest::Compose(char* buffer, int* size) const {
  if (buffer == nullptr || size == nullptr || *size <= 0) return false;
  std::string text = Text();
  if (text.size() >= static_cast<std::size_t>(*size)) return false;
  std::memcpy(buffer, text.data(), text.size());
  buffer[text.size()] = '\0';
  *size = static_cast<int>(text.size());
  return true;
}

}  // namespace ql::http
