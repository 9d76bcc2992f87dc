// A response head parses the same whether it arrives in one Feed or in pieces.
//
// Input: one byte n, then n split offsets of two bytes each (little-endian,
// taken modulo the head's length + 1), then the head itself.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "http/decimal.h"
#include "http/declared_length.h"
#include "http/http_response.h"
#include "http/status_line.h"

namespace {

constexpr std::size_t kMaxSplits = 16;
constexpr char kCapitals[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";

// Carriage returns are dropped and line feeds end lines, so neither survives parsing.
bool HasLineBreak(const std::string& text) { return text.find_first_of("\r\n") != std::string::npos; }

bool SameParse(const ql::http::HttpResponse& a, const ql::http::HttpResponse& b) {
  return a.status == b.status && a.version == b.version && a.reason == b.reason &&
         a.headers.size() == b.headers.size() && std::equal(a.headers.begin(), a.headers.end(), b.headers.begin()) &&
         a.ContentLength() == b.ContentLength() && a.ContentLengthFields() == b.ContentLengthFields();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  std::size_t splitCount = std::min<std::size_t>(data[0], kMaxSplits);
  std::size_t headStart = 1 + 2 * splitCount;
  if (headStart > size) return 0;
  const std::string head(reinterpret_cast<const char*>(data + headStart), size - headStart);

  std::vector<std::size_t> splits;
  for (std::size_t i = 0; i < splitCount; ++i) {
    std::size_t offset = data[1 + 2 * i] | (std::size_t(data[2 + 2 * i]) << 8);
    splits.push_back(offset % (head.size() + 1));
  }
  std::sort(splits.begin(), splits.end());
  splits.push_back(head.size());

  ql::http::HttpResponse whole;
  whole.Feed(head);

  ql::http::HttpResponse pieces;
  std::size_t from = 0;
  for (std::size_t to : splits) {
    pieces.Feed(head.substr(from, to - from));
    from = to;
  }

  FUZZ_REQUIRE(SameParse(whole, pieces));
  // Header names are stored trimmed and lower-cased, values trimmed.
  for (const auto& [name, value] : whole.headers) {
    FUZZ_REQUIRE(whole.GetHeader(name) == value);
    // Lower-casing stops at a zero byte, as it does for every lookup.
    FUZZ_REQUIRE(name.substr(0, name.find('\0')).find_first_of(kCapitals) == std::string::npos);
    FUZZ_REQUIRE(!HasLineBreak(name) && !HasLineBreak(value));
  }
  FUZZ_REQUIRE(!HasLineBreak(whole.version) && !HasLineBreak(whole.reason));

  // A declared length is the value of every Content-Length field, the one
  // the map kept among them, and never negative.
  std::int64_t length = -1;
  if (ql::http::DeclaredLength(whole, length)) {
    FUZZ_REQUIRE(length >= 0 && !whole.ContentLengthFields().empty());
    std::int64_t last = -1;
    FUZZ_REQUIRE(ql::http::ReadLength(whole.GetHeader("Content-Length"), last) && last == length);
  }
  // A status line read strictly is an HTTP version and three digits.
  ql::http::StatusLine line;
  if (ql::http::ReadStatusLine(head, line)) {
    FUZZ_REQUIRE(line.status >= 100 && line.status <= 999 && line.version.size() == 8);
  }
  return 0;
}
