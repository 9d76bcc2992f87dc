#include <gtest/gtest.h>

#include <string>

#include "http/head_end.h"

namespace ql::http {
namespace {

struct HeadCase {
  const char* name;
  std::string bytes;
  int headLength;  // -1: the bytes hold no end of head at all
};

const HeadCase kHeads[] = {
    {"head then body", "HTTP/1.0 200 OK\r\nContent-Length: 4\r\n\r\nbody", 38},
    {"head alone", "HTTP/1.0 206 Partial\r\n\r\n", 24},
    {"a body that holds a blank line too", "HTTP/1.0 200 OK\r\n\r\n\r\n\r\n", 19},
    {"a blank line at the very start", "\r\n\r\nHTTP/1.0 200 OK\r\n\r\n", 4},
    {"bare line feeds end nothing", "HTTP/1.0 200 OK\n\nbody\r\n", -1},
    {"CR CR LF LF ends nothing", "HTTP/1.0 200 OK\r\r\n\n", -1},
    {"three of the four bytes", "HTTP/1.0 200 OK\r\n\r", -1},
    {"a lone CR LF before the end", "HTTP/1.0 200 OK\r\nA: b\r\n\r\r\n\r\n", 28},
    {"NUL bytes are ordinary bytes", std::string("HTTP/1.0 200 OK\r\nX: \0\r\n\r\n\0", 26), 25},
};

// Every prefix answers as the whole would: no end until the blank line is in,
// then always the same end, whatever follows.
TEST(HttpHeadEnd, EveryPrefixOfAHeadGivesItsEndOnceTheBlankLineIsIn) {
  for (const HeadCase& head : kHeads) {
    SCOPED_TRACE(head.name);
    const int size = static_cast<int>(head.bytes.size());
    for (int prefix = 0; prefix <= size; ++prefix) {
      SCOPED_TRACE("prefix " + std::to_string(prefix));
      HeadEnd end = FindHeadEnd(head.bytes.data(), prefix);
      bool expectFound = head.headLength >= 0 && prefix >= head.headLength;
      EXPECT_EQ(end.found, expectFound);
      if (expectFound) {
        EXPECT_EQ(end.length, head.headLength);
      }
    }
  }
}

// The bytes come in pieces: a search that resumes after any earlier prefix
// without an end must find what a search of everything finds, including a
// blank line split across the two pieces at any byte.
TEST(HttpHeadEnd, ResumingAfterAnyPrefixWithoutAnEndFindsTheSameEnd) {
  for (const HeadCase& head : kHeads) {
    SCOPED_TRACE(head.name);
    const int size = static_cast<int>(head.bytes.size());
    for (int prefix = 0; prefix <= size; ++prefix) {
      for (int searched = 0; searched <= prefix; ++searched) {
        if (FindHeadEnd(head.bytes.data(), searched).found) break;
        SCOPED_TRACE("prefix " + std::to_string(prefix) + " after " + std::to_string(searched));
        HeadEnd whole = FindHeadEnd(head.bytes.data(), prefix);
        HeadEnd resumed = FindHeadEnd(head.bytes.data(), prefix, searched);
        EXPECT_EQ(resumed.found, whole.found);
        EXPECT_EQ(resumed.length, whole.length);
      }
    }
  }
}

}  // namespace
}  // namespace ql::http
