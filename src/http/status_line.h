// The first line of a response head read strictly: "HTTP/x.y NNN", then a
// blank and the reason, or nothing. A source that must tell an answer it
// understands from one it does not reads the status here rather than from
// whatever line of the head looks most like a status line.
#pragma once

#include <string>

#include "http/http_response.h"

namespace ql::http {

struct StatusLine {
  std::string version;  // "HTTP/1.1"
  int status = 0;
};

// True when head starts with a status line ended by a line feed (a CR before
// it is allowed): "HTTP/", a digit, ".", a digit, one blank, three digits
// (the first not 0), then the end of the line or a blank and any reason.
// line is written only then.
bool ReadStatusLine(const std::string& head, StatusLine& line);

// "HTTP/1.1 403 Forbidden": version, status and reason of a parsed answer,
// written back for a person to read. A byte that is no printable ASCII shows
// as '?', so a server cannot put line breaks or terminal controls into what
// a host shows.
std::string StatusLineText(const HttpResponse& response);

// 1xx: an interim answer that a final one follows on the same connection.
inline bool IsInterimStatus(int status) { return status >= 100 && status < 200; }

}  // namespace ql::http
