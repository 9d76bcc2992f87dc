// One HTTP request while it is put together, and its exact text on the wire:
//   method SP target SP version CRLF
//   name ":" value CRLF        (one per header, in ascending byte order of names)
//   CRLF
#pragma once

#include <string>

#include "http/header_map.h"

namespace ql::http {

class HttpRequest {
 public:
  virtual ~HttpRequest();

  // A null text counts as empty in every setter.
  void SetVersion(const char* version);
  void SetMethod(const char* method, const char* target);
  // The name is lower-cased, so names differing only in ASCII case are one header.
  void SetHeader(const char* name, const char* value);
  // Lines separated by CR LF; each line with a colon becomes a header, name
  // and value trimmed, the name lower-cased. A later line with the same name wins.
  void AddHeaders(std::string text);
  // Stored as "RANGE", the one name kept in capitals, so it is always the
  // first header line. A negative first counts as 0; last == -1 leaves the range open.
  void SetRange(long long first, long long last);

  // *size is the capacity of buffer. When the text and its terminating zero
  // fit, writes them, sets *size to the text length and returns true.
  // Otherwise returns false and writes nothing: a request that does not fit
  // is refused rather than sent cut short.
  bool Compose(char* buffer, int* size) const;

  // The text Compose writes.
  std::string Text() const;

 private:
  HeaderMap headers_;
  std::string version_;
  std::string method_;
  std::string target_;
};

}  // namespace ql::http
