/*
 * Converts a fixed-width HTTP date to Unix seconds. ParseHttpDate first checks the length and
 * separators, which makes the fixed offsets valid, then reads the fields and turns the date into a
 * day count.
 */
#include "http/http_date.h"

namespace ql::http {
namespace {

bool Digits(const std::string& text, std::size_t at, std::size_t count, std::int64_t& out) {
  if (at + count > text.size()) return false;
  out = 0;
  for (std::size_t i = at; i < at + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    out = out * 10 + (text[i] - '0');
  }
  return true;
}

// Days since 1970-01-01 of a date of the proleptic Gregorian calendar.
std::int64_t DaysFromCivil(std::int64_t year, std::int64_t month, std::int64_t day) {
  // Years are counted from March, so a leap day falls at the end of its year and shifts no later
  // month.
  year -= month <= 2 ? 1 : 0;
  const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
  const std::int64_t yearOfEra = year - era * 400;
  // Gives days since 1 March: 1 March is 0, 1 April is (153 + 2) / 5 = 31.
  const std::int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const std::int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  // An era is 400 years, or 146097 days. For 1970-01-01, 4 * 146097 + 135080 - 719468 = 0.
  return era * 146097 + dayOfEra - 719468;
}

}  // namespace

bool ParseHttpDate(const std::string& text, std::int64_t& seconds) {
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  if (text.size() != 29 || text.compare(3, 2, ", ") != 0 || text.compare(25, 4, " GMT") != 0) return false;
  std::int64_t day, year, hour, minute, second;
  if (!Digits(text, 5, 2, day) || text[7] != ' ' || text[11] != ' ' || !Digits(text, 12, 4, year) || text[16] != ' ' ||
      !Digits(text, 17, 2, hour) || text[19] != ':' || !Digits(text, 20, 2, minute) || text[22] != ':' ||
      !Digits(text, 23, 2, second))
    return false;
  int month = 0;
  while (month < 12 && text.compare(8, 3, kMonths[month]) != 0) ++month;
  // Second 60 admits a leap second, which counts as the first second of the next minute.
  if (month == 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60) return false;
  seconds = DaysFromCivil(year, month + 1, day) * 86400 + hour * 3600 + minute * 60 + second;
  return true;
}

}  // namespace ql::http
