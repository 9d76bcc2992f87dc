/*
 * Scans for the four-byte blank line; with fewer than four bytes the loop never runs and found
 * stays false.
 */
#include "http/head_end.h"

#include <cstring>

namespace ql::http {

HeadEnd FindHeadEnd(const char* data, int size, int searched) {
  HeadEnd result;
  int from = searched > 3 ? searched - 3 : 0;
  for (int i = from; i + 4 <= size; ++i) {
    if (std::memcmp(data + i, "\r\n\r\n", 4) == 0) {
      result.found = true;
      result.length = i + 4;
      break;
    }
  }
  return result;
}

}  // namespace ql::http
