/*
 * Parses the two Content-Range forms by walking a small cursor over the header text. Reader skips
 * blanks before each piece it takes, and the two parse functions chain its calls with ||, so the
 * first mismatch ends the parse. Results gather in locals and reach the caller's variable only
 * after the whole text has matched.
 */
#include "http/content_range.h"

#include <cstddef>
#include <limits>

#include "http/text.h"

namespace ql::http {
namespace {

class Reader {
 public:
  explicit Reader(const std::string& text) : text_(text) {}

  void SkipBlanks() {
    while (position_ < text_.size() && IsWhiteSpace(text_[position_])) ++position_;
  }
  bool Take(char expected) {
    SkipBlanks();
    if (position_ >= text_.size() || text_[position_] != expected) return false;
    ++position_;
    return true;
  }
  bool TakeUnit() {
    SkipBlanks();
    // SkipBlanks never moves position_ past the size, so substr cannot throw; a shorter remainder
    // simply fails the comparison.
    std::string unit = text_.substr(position_, 5);
    ToLower(unit);
    if (unit != "bytes") return false;
    position_ += 5;
    // The unit must stand apart from the first number.
    return position_ < text_.size() && IsWhiteSpace(text_[position_]);
  }
  // At least one digit; false on overflow.
  bool TakeNumber(std::int64_t& value) {
    SkipBlanks();
    constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
    std::size_t start = position_;
    std::int64_t result = 0;
    for (; position_ < text_.size() && text_[position_] >= '0' && text_[position_] <= '9'; ++position_) {
      int digit = text_[position_] - '0';
      // Tested before multiplying, so result never overflows: after 922337203685477580 a digit 7
      // still fits, an 8 is refused.
      if (result > (kMax - digit) / 10) return false;
      result = result * 10 + digit;
    }
    if (position_ == start) return false;
    value = result;
    return true;
  }
  bool AtEnd() {
    SkipBlanks();
    return position_ == text_.size();
  }

 private:
  // Held by reference, so the text must outlive the Reader.
  const std::string& text_;
  std::size_t position_ = 0;
};

}  // namespace

bool ParseContentRange(const std::string& value, ContentRange& range) {
  Reader reader(value);
  ContentRange parsed;
  if (!reader.TakeUnit() || !reader.TakeNumber(parsed.first) || !reader.Take('-') || !reader.TakeNumber(parsed.last) ||
      !reader.Take('/')) {
    return false;
  }
  // A failed Take consumes blanks at most, so the number can be tried next. After "*" the total
  // stays kTotalUnknown.
  if (!reader.Take('*') && !reader.TakeNumber(parsed.total)) return false;
  if (!reader.AtEnd() || parsed.first > parsed.last) return false;
  // Positions count from 0: with total 10 the highest valid last is 9.
  if (parsed.total != ContentRange::kTotalUnknown && parsed.last >= parsed.total) return false;
  range = parsed;
  return true;
}

bool ParseUnsatisfiedRange(const std::string& value, std::int64_t& total) {
  Reader reader(value);
  std::int64_t parsed = 0;
  if (!reader.TakeUnit() || !reader.Take('*') || !reader.Take('/') || !reader.TakeNumber(parsed) || !reader.AtEnd()) {
    return false;
  }
  total = parsed;
  return true;
}

}  // namespace ql::http
