#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "http/body_framing.h"

namespace ql::http {
namespace {

using Kind = BodyFraming::Kind;

HttpResponse Head(const std::string& text) {
  HttpResponse response;
  response.Feed(text + "\r\n\r\n");
  return response;
}

TEST(HttpBodyFraming, TheHeadDecidesHowTheBodyEnds) {
  struct {
    const char* head;
    bool answersHead;
    Kind kind;
  } cases[] = {
      {"HTTP/1.1 200 OK\r\nContent-Length: 10", false, Kind::kLength},
      {"HTTP/1.1 200 OK\r\nContent-Length: 10", true, Kind::kNone},
      {"HTTP/1.1 204 No Content", false, Kind::kNone},
      {"HTTP/1.1 304 Not Modified\r\nContent-Length: 10", false, Kind::kNone},
      {"HTTP/1.1 100 Continue", false, Kind::kNone},
      {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nContent-Length: 10", false, Kind::kChunked},
      {"HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip, Chunked", false, Kind::kChunked},
      // chunked not last, or not a coding of its own: only the close can end it
      {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked, gzip", false, Kind::kClose},
      {"HTTP/1.1 200 OK\r\nTransfer-Encoding: xchunked", false, Kind::kClose},
      {"HTTP/1.1 200 OK\r\nContent-Length: 12abc", false, Kind::kClose},
      {"HTTP/1.1 200 OK\r\nContent-Length: -1", false, Kind::kClose},
      {"HTTP/1.1 200 OK\r\nContent-Length: -0", false, Kind::kClose},
      {"HTTP/1.1 200 OK\r\nContent-Length: 99999999999999999999999", false, Kind::kClose},
      // Two lengths that disagree: neither can say where the next answer starts.
      {"HTTP/1.1 200 OK\r\nContent-Length: 10\r\nContent-Length: 20", false, Kind::kClose},
      {"HTTP/1.1 200 OK\r\nContent-Length: 10\r\ncontent-length: 010", false, Kind::kLength},
      {"HTTP/1.1 200 OK", false, Kind::kClose},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.head);
    EXPECT_EQ(c.kind, BodyFraming::For(Head(c.head), c.answersHead).kind());
  }
}

// The bytes of a body and of the answer after it, fed in slices of every
// size from one byte up: the data and the end are the same whatever the
// slices, and the next answer's bytes are never taken.
TEST(HttpBodyFraming, BodiesEndAtTheirFramingWhateverTheSlices) {
  struct {
    const char* head;
    std::string wire;
    std::string data;
  } cases[] = {
      {"HTTP/1.1 206 Partial\r\nContent-Length: 5", "hello", "hello"},
      {"HTTP/1.1 200 OK\r\nContent-Length: 0", "", ""},
      {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked", "3;ext=1\r\nabc\r\n2\r\nde\r\n0\r\nTrailer: x\r\n\r\n",
       "abcde"},
  };
  const std::string next = "HTTP/1.1 200 OK\r\n";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.head);
    const std::string bytes = c.wire + next;
    for (std::size_t slice = 1; slice <= bytes.size(); ++slice) {
      BodyFraming framing = BodyFraming::For(Head(c.head), false);
      std::string data;
      std::size_t used = 0;
      for (std::size_t at = 0; at < bytes.size() && !framing.Done(); at += slice) {
        std::string piece = bytes.substr(at, slice);
        ASSERT_LE(static_cast<std::int64_t>(0), framing.RawLimit());
        std::size_t consumed = 0;
        std::size_t n = framing.Take(&piece[0], piece.size(), consumed);
        data += piece.substr(0, n);
        used += consumed;
        ASSERT_FALSE(framing.Malformed());
      }
      EXPECT_TRUE(framing.Done()) << "slice " << slice;
      EXPECT_EQ(c.data, data) << "slice " << slice;
      EXPECT_EQ(c.wire.size(), used) << "slice " << slice;
      EXPECT_EQ(0, framing.RawLimit());
    }
  }
}

TEST(HttpBodyFraming, ABodyFramedByTheCloseEndsOnlyThere) {
  BodyFraming framing = BodyFraming::For(Head("HTTP/1.0 200 OK"), false);
  std::string piece = "everything";
  std::size_t consumed = 0;
  EXPECT_EQ(piece.size(), framing.Take(&piece[0], piece.size(), consumed));
  EXPECT_EQ(piece.size(), consumed);
  EXPECT_FALSE(framing.Done());
  framing.EndAtClose();
  EXPECT_TRUE(framing.Done());
}

TEST(HttpBodyFraming, ABrokenChunkSizeLineIsMalformed) {
  for (std::string wire : {std::string("zz\r\n"), std::string("5\nabcde"), std::string(10241, '1')}) {
    BodyFraming framing = BodyFraming::For(Head("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked"), false);
    std::size_t consumed = 0;
    framing.Take(&wire[0], wire.size(), consumed);
    EXPECT_TRUE(framing.Malformed()) << wire.substr(0, 20);
    EXPECT_FALSE(framing.Done());
  }
}

}  // namespace
}  // namespace ql::http
