// Decimal number reading as the C library's atoi reads it (leading white space,
// an optional sign, digits up to the first other byte, none giving 0), but
// defined for every input: no digit string is undefined behaviour.
#pragma once

#include <cstdint>
#include <string>

namespace ql::http {

// Out-of-range values saturate at INT_MIN / INT_MAX, which is what the
// Windows C runtime's atoi returns for them.
std::int32_t ReadInt32(const std::string& text);

// Digits accumulate modulo 2^64 and a minus sign negates the result, so an
// over-long number wraps the same way on every build.
std::int64_t ReadInt64Wrapping(const std::string& text);

// True when text is a length and nothing else: white space, at least one
// digit, white space, and no more than the largest 64-bit value. A sign is
// no part of a length: "-5" and "+5" are not one. out is written only then.
bool ReadLength(const std::string& text, std::int64_t& out);

// True when text is a decimal number and nothing else: white space, an
// optional minus, at least one digit, white space. "12abc", "0x3e8", "+5" and
// "" are not.
bool IsDecimalNumber(const std::string& text);

}  // namespace ql::http
