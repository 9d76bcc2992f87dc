/*
 * Collects a request's parts and writes them out as text. Every setter but SetRange in the classic
 * spelling stores headers through Set, which keys values by lower-cased name. In the conventional
 * spelling, spelled_ adds the order and the names to print. Text assembles the request from this
 * state, and Compose copies that into the caller's buffer.
 */
#include "http/http_request.h"

#include <cstring>

#include "http/text.h"

namespace ql::http {
namespace {

// Building a std::string from a null pointer is undefined, hence the test.
std::string FromText(const char* text) { return text == nullptr ? std::string() : std::string(text); }

}  // namespace

HttpRequest::HttpRequest(Spelling spelling) : spelling_(spelling) {}

HttpRequest::~HttpRequest() = default;

void HttpRequest::Set(const std::string& name, const std::string& value) {
  std::string key = name;
  ToLower(key);
  headers_.Set(key, value);
  if (spelling_ != Spelling::kConventional) return;
  // Updating the entry in place keeps the header's original position; a second entry would print
  // it twice.
  for (auto& entry : spelled_) {
    if (entry.first == key) {
      entry.second = name;
      return;
    }
  }
  spelled_.emplace_back(key, name);
}

void HttpRequest::SetVersion(const char* version) { version_ = FromText(version); }

void HttpRequest::SetMethod(const char* method, const char* target) {
  method_ = FromText(method);
  target_ = FromText(target);
}

void HttpRequest::SetHeader(const char* name, const char* value) { Set(FromText(name), FromText(value)); }

void HttpRequest::AddHeaders(std::string text) {
  static const std::string kLineEnd = "\r\n";
  std::size_t lineStart = 0;
  while (true) {
    std::size_t lineEnd = Find(text, kLineEnd, lineStart);
    std::string line = lineEnd == kNotFound ? text.substr(lineStart) : text.substr(lineStart, lineEnd - lineStart);
    std::size_t colon = Find(line, ":");
    if (colon != kNotFound) {
      std::string name = Left(line, colon);
      // Only the first colon separates, so "Host: a:80" keeps the value "a:80".
      std::string value = line.substr(colon + 1);
      Trim(name);
      Trim(value);
      Set(name, value);
    }
    if (lineEnd == kNotFound) break;
    lineStart = lineEnd + kLineEnd.size();
  }
}

void HttpRequest::SetRange(long long first, long long last) {
  if (first < 0) first = 0;
  // (0, 499) gives "bytes=0-499" and (100, -1) gives "bytes=100-".
  std::string value = "bytes=" + std::to_string(first) + "-";
  if (last != -1) value += std::to_string(last);
  if (spelling_ == Spelling::kConventional) {
    Set("Range", value);
  } else {
    // Bypasses Set, which would lower-case the name.
    headers_.Set("RANGE", value);
  }
}

std::string HttpRequest::Text() const {
  std::string text = method_ + " " + target_ + " " + version_ + "\r\n";
  if (spelling_ == Spelling::kClassic) {
    for (const auto& [name, value] : headers_) text += name + ":" + value + "\r\n";
  } else {
    // Host leads, as a server expects to find it first.
    auto line = [&](const std::pair<std::string, std::string>& entry) {
      // spelled_ holds names only; the value comes from headers_ under the lower-cased key.
      const std::string value = headers_.Get(entry.first);
      text += entry.second + (value.empty() ? ":" : ": ") + value + "\r\n";
    };
    for (const auto& entry : spelled_)
      if (entry.first == "host") line(entry);
    for (const auto& entry : spelled_)
      if (entry.first != "host") line(entry);
  }
  text += "\r\n";
  return text;
}

bool HttpRequest::Compose(char* buffer, int* size) const {
  if (buffer == nullptr || size == nullptr || *size <= 0) return false;
  std::string text = Text();
  // Equality is refused too, since the terminating zero needs a byte: a 10-byte text needs a
  // capacity of 11.
  if (text.size() >= static_cast<std::size_t>(*size)) return false;
  std::memcpy(buffer, text.data(), text.size());
  buffer[text.size()] = '\0';
  *size = static_cast<int>(text.size());
  return true;
}

}  // namespace ql::http
