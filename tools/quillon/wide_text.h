// The library takes URLs and file names as 16-bit text; the command line
// gives UTF-8. This is the one conversion between them.
#pragma once

#include <string>
#include <vector>

#include "quillon.h"

namespace quillon_cli {

// UTF-16 with a terminating 0, ready to pass as a QL_WCHAR text. A byte that
// does not start or continue a valid UTF-8 sequence becomes U+FFFD, so a
// mangled argument still reaches the library as something it can refuse.
std::vector<QL_WCHAR> Utf16FromUtf8(const std::string& text);

}  // namespace quillon_cli

namespace quillon_cli {

// UTF-8 from at most count 16-bit units, stopping at a 0; an unpaired
// surrogate becomes U+FFFD.
std::string Utf8FromUtf16(const QL_WCHAR* text, std::size_t count);

}  // namespace quillon_cli
