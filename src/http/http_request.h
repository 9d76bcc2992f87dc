// One HTTP request while it is put together, and its exact text on the wire:
//   method SP target SP version CRLF
//   name ":" value CRLF        (one per header, in ascending byte order of names)
//   CRLF
// That is the classic spelling, byte for byte what the first engine has always
// sent. The conventional spelling writes what servers' logs and filters expect:
//   Name ": " value CRLF       (as spelled, Host first, then in the order set)
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "http/header_map.h"

namespace ql::http {

class HttpRequest {
 public:
  enum class Spelling { kClassic, kConventional };

  explicit HttpRequest(Spelling spelling = Spelling::kClassic);
  virtual ~HttpRequest();

  // A null text counts as empty in every setter.
  void SetVersion(const char* version);
  void SetMethod(const char* method, const char* target);
  // Names differing only in ASCII case are one header: the classic spelling
  // writes it lower-cased, the conventional one as its latest setter spelled
  // it, in the place where it was first set.
  void SetHeader(const char* name, const char* value);
  // Lines separated by CR LF; each line with a colon becomes a header, name
  // and value trimmed. A later line with the same name wins.
  void AddHeaders(std::string text);
  // Classic: stored as "RANGE", the one name kept in capitals, so it is
  // always the first header line (beside a "range" line of the extra
  // headers). Conventional: "Range", replacing any other. A negative first
  // counts as 0; last == -1 leaves the range open.
  void SetRange(long long first, long long last);

  // *size is the capacity of buffer. When the text and its terminating zero
  // fit, writes them, sets *size to the text length and returns true.
  // Otherwise returns false and writes nothing: a request that does not fit
  // is refused rather than sent cut short.
  bool Compose(char* buffer, int* size) const;

  // The text Compose writes.
  std::string Text() const;

 private:
  void Set(const std::string& name, const std::string& value);

  Spelling spelling_;
  // Lower-cased name (or "RANGE") -> value.
  HeaderMap headers_;
  // Conventional spelling only: lower-cased name and name as spelled, in the
  // order the names were first set.
  std::vector<std::pair<std::string, std::string>> spelled_;
  std::string version_;
  std::string method_;
  std::string target_;
};

}  // namespace ql::http
