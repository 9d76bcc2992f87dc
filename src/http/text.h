// Byte-string helpers for URL and HTTP text. Positions and counts are byte
// counts; white space is exactly the six bytes 09 0A 0B 0C 0D 20, so bytes
// above 0x7F are never trimmed whatever the locale says.
#pragma once

#include <cstddef>
#include <string>

namespace ql::http {

constexpr std::size_t kNotFound = std::string::npos;

bool IsWhiteSpace(char byte);

// First position at or after start where the whole needle occurs, else kNotFound.
std::size_t Find(const std::string& text, const std::string& needle, std::size_t start = 0);
std::string Left(const std::string& text, std::size_t count);
std::string Right(const std::string& text, std::size_t count);
// Negative first or count count as 0; never reads past the end.
std::string Mid(const std::string& text, long long first, long long count);
void TrimLeft(std::string& text);
void TrimRight(std::string& text);
void Trim(std::string& text);
// ASCII A-Z only, up to the first zero byte.
void ToLower(std::string& text);

}  // namespace ql::http
