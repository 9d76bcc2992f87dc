/*
 * Checks host text against three separate grammars, without resolving anything. Each function cuts
 * the text at its separators and tests every piece, returning false at the first bad one. The IPv6
 * check hands an embedded dotted tail to the IPv4 check.
 */
#include "http/host_grammar.h"

#include <cstddef>

#include "http/percent_encoding.h"

namespace ql::http {
namespace {

constexpr std::size_t kMaxLabel = 63;
constexpr std::size_t kMaxName = 253;

bool IsDigit(char byte) { return byte >= '0' && byte <= '9'; }

bool IsLabelByte(char byte) {
  return IsDigit(byte) || (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || byte == '-' || byte == '_';
}

bool IsAllDigits(const std::string& text) {
  if (text.empty()) return false;
  for (char byte : text) {
    if (!IsDigit(byte)) return false;
  }
  return true;
}

bool IsIpv4Part(const std::string& part) {
  if (part.empty() || part.size() > 3 || !IsAllDigits(part)) return false;
  if (part.size() > 1 && part[0] == '0') return false;
  // At most three digits get this far, so stoi can neither throw nor overflow.
  return std::stoi(part) <= 255;
}

}  // namespace

bool IsDottedIpv4(const std::string& text) {
  std::size_t start = 0;
  for (int part = 0; part < 4; ++part) {
    std::size_t dot = text.find('.', start);
    bool last = part == 3;
    // The first three parts need a dot after them and the fourth must have none: "1.2.3" fails at
    // its third part, "1.2.3.4.5" at its fourth.
    if (last != (dot == std::string::npos)) return false;
    std::size_t end = last ? text.size() : dot;
    if (!IsIpv4Part(text.substr(start, end - start))) return false;
    start = end + 1;
  }
  return true;
}

bool IsIpv6Address(const std::string& text) {
  std::size_t size = text.size();
  std::size_t at = 0;
  int groups = 0;
  bool compressed = false;
  // A leading "::" is taken here, because the loop expects a group before each colon.
  if (text.compare(0, 2, "::") == 0) {
    compressed = true;
    at = 2;
  }
  while (at < size) {
    std::size_t colon = text.find(':', at);
    std::size_t end = colon == std::string::npos ? size : colon;
    std::string piece = text.substr(at, end - at);
    if (piece.find('.') != std::string::npos) {
      // The embedded IPv4 address stands for the last two groups.
      if (end != size || !IsDottedIpv4(piece)) return false;
      groups += 2;
    } else {
      if (piece.empty() || piece.size() > 4) return false;
      for (char byte : piece) {
        if (!IsHexDigit(byte)) return false;
      }
      groups += 1;
    }
    if (end == size) break;
    at = end + 1;
    // One colon was just passed, so another here makes "::". In "1::" this step reaches the end
    // and the loop stops with one group.
    if (at < size && text[at] == ':') {
      if (compressed) return false;
      compressed = true;
      ++at;
    } else if (at == size) {
      return false;  // a single trailing colon
    }
  }
  // Bounds the count; below, "1::2" passes with two groups, while eight groups pass only without
  // "::".
  if (groups > 8) return false;
  // "::" stands for at least one group of zeros.
  return compressed ? groups <= 7 : groups == 8;
}

bool IsRegisteredName(const std::string& text) {
  std::string name = text;
  if (!name.empty() && name.back() == '.') name.pop_back();
  if (name.empty() || name.size() > kMaxName) return false;
  std::size_t start = 0;
  std::string label;
  // Using <= lets an empty label after a final dot be seen and refused: "a.." loses one dot above
  // and fails on the other.
  while (start <= name.size()) {
    std::size_t dot = name.find('.', start);
    std::size_t end = dot == std::string::npos ? name.size() : dot;
    label = name.substr(start, end - start);
    if (label.empty() || label.size() > kMaxLabel) return false;
    for (char byte : label) {
      if (!IsLabelByte(byte)) return false;
    }
    start = end + 1;
  }
  // label still holds the last label here.
  return !IsAllDigits(label);
}

}  // namespace ql::http
