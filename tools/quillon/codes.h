// The codes the library can give, as the tool explains them: the header's
// texts, and the tool's own for codes an older header does not name yet.
#pragma once

#include <cstdint>
#include <string>

namespace quillon_cli {

// The meaning of a code the library can give; empty for any other number.
std::string CodeText(std::int32_t code);

// What a number that is not a library code may have been meant as, e.g.
// "HTTP 404 is reported as -104"; empty when nothing fits.
std::string NotACodeHint(std::int64_t number);

// The cause in a few words for a failure line, by the exit status's class.
const char* CauseWords(int exitStatus);

}  // namespace quillon_cli
