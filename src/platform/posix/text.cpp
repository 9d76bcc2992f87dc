// The URL's wide (UTF-16) text goes to the ANSI code page, which on POSIX is
// Windows-1252 with '?' for what it lacks. (File names become UTF-8 paths in
// files.cpp.)

#include "platform/platform.h"

namespace ql::platform {
namespace {

// Code points of the bytes 0x80 to 0x9F in Windows-1252; the five bytes the
// code page leaves undefined stand for the C1 controls of the same value.
constexpr char16_t kHighControls[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                        0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                        0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                        0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

bool IsHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLowSurrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

char ToWindows1252(char16_t c) {
  if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) return static_cast<char>(c);
  for (int i = 0; i < 32; ++i)
    if (kHighControls[i] == c) return static_cast<char>(0x80 + i);
  return '?';
}

}  // namespace

int WideToAnsi(const WideChar* text, char* out, int outSize) {
  int written = 0;
  for (const WideChar* p = text;; ++p) {
    if (written >= outSize) return 0;
    char16_t c = static_cast<char16_t>(*p);
    // A surrogate pair is one character, and becomes one '?'.
    if (IsHighSurrogate(c) && IsLowSurrogate(p[1])) ++p;
    out[written++] = c == 0 ? '\0' : ToWindows1252(c);
    if (c == 0) return written;
  }
}

}  // namespace ql::platform
