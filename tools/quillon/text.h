// Texts that come from elsewhere (a URL typed with a password, the server's
// header values, the library's detail) made safe to print.
#pragma once

#include <string>

namespace quillon_cli {

// The URL with the password of its user info, if any, as ***
// (http://user:secret@host/ -> http://user:***@host/); other text unchanged.
std::string Redacted(const std::string& url);

// The URL without its user info, as the library reports the URL it reads
// (http://user:secret@host/ -> http://host/), to tell whether it moved.
std::string WithoutUserInfo(const std::string& url);

// Control bytes (below 0x20, and 0x7f) as \xNN, so a server's text can
// never move the cursor or run a terminal command.
std::string Escaped(const std::string& text);

// Both: what every message does with a URL or a server text.
std::string Printable(const std::string& text);

}  // namespace quillon_cli
