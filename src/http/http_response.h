// The parsed head of one HTTP response. Text only: it never sees the body and
// never fails; every line is either used or ignored.
#pragma once

#include <string>
#include <vector>

#include "http/header_map.h"

namespace ql::http {

class HttpResponse {
 public:
  virtual ~HttpResponse();

  // Interprets every line of text that a line feed completes; an unfinished
  // last line waits for the next Feed.
  void Feed(std::string text);
  // Moves bytes from data[position] on into the line under way, dropping CRs.
  // 1 when a line feed was consumed (position is then behind it), 0 when
  // position reached length first.
  int TakeLine(const char* data, int length, int& position);
  // A line with a colon is a header field; a line without one is a status
  // line candidate: version SP status SP reason.
  void ParseLine(std::string line);
  // name in any letter case; empty when absent.
  std::string GetHeader(std::string name) const;
  // The content-length value read as a signed 64-bit decimal, 0 when absent.
  long long ContentLength() const;
  // Every Content-Length field of the head, trimmed, in the order received:
  // the map keeps only the last, which alone cannot show two that disagree.
  const std::vector<std::string>& ContentLengthFields() const { return contentLengthFields; }

  HeaderMap headers;  // trimmed, lower-cased name -> trimmed value
  std::string version;
  std::string reason;
  // Stays 400 when the head holds no usable status line.
  int status = 400;

 private:
  std::string pendingLine;
  std::vector<std::string> contentLengthFields;
};

}  // namespace ql::http
