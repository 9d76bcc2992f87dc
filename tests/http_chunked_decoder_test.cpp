#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

#include "http/chunked_decoder.h"

namespace ql::http {
namespace {

using Status = ChunkedDecoder::Status;

struct Outcome {
  std::string data;
  Status status;
  std::size_t consumed;
};

bool operator==(const Outcome& a, const Outcome& b) {
  return a.data == b.data && a.status == b.status && a.consumed == b.consumed;
}

void PrintTo(const Outcome& o, std::ostream* out) {
  *out << testing::PrintToString(o.data) << " status " << static_cast<int>(o.status) << " consumed " << o.consumed;
}

// Feeds body in the slices that the cut positions make, each decoded in its
// own buffer as a receive would leave it, until the decoder stops wanting more.
Outcome Decode(const std::string& body, const std::vector<std::size_t>& cuts) {
  ChunkedDecoder decoder;
  Outcome outcome{"", Status::kNeedMore, 0};
  std::size_t start = 0;
  for (std::size_t i = 0; i <= cuts.size() && outcome.status == Status::kNeedMore; ++i) {
    std::size_t end = i < cuts.size() ? cuts[i] : body.size();
    std::string slice = body.substr(start, end - start);
    std::size_t consumed = 0;
    std::size_t kept = decoder.DecodeInPlace(slice.data(), slice.size(), consumed);
    EXPECT_LE(kept, consumed);
    EXPECT_LE(consumed, slice.size());
    // Whatever follows the body is left where it was.
    EXPECT_EQ(slice.substr(consumed), body.substr(start + consumed, end - start - consumed));
    outcome.data += slice.substr(0, kept);
    outcome.consumed += consumed;
    outcome.status = decoder.status();
    start = end;
  }
  return outcome;
}

struct Body {
  std::string name;
  std::string bytes;
  Outcome expected;
};

void PrintTo(const Body& b, std::ostream* out) { *out << b.name; }

class HttpChunkedDecoder : public testing::TestWithParam<Body> {};

TEST_P(HttpChunkedDecoder, WholeSplitAnywhereAndByteByByteDecodeAlike) {
  const Body& body = GetParam();
  EXPECT_EQ(Decode(body.bytes, {}), body.expected);
  for (std::size_t cut = 0; cut <= body.bytes.size(); ++cut) {
    SCOPED_TRACE("cut at " + std::to_string(cut));
    EXPECT_EQ(Decode(body.bytes, {cut}), body.expected);
  }
  std::vector<std::size_t> every;
  for (std::size_t cut = 1; cut < body.bytes.size(); ++cut) every.push_back(cut);
  EXPECT_EQ(Decode(body.bytes, every), body.expected);
}

std::string Repeat(char byte, std::size_t count) { return std::string(count, byte); }

const std::string kLongExtension = ";" + Repeat('x', ChunkedDecoder::kMaxLineBytes - 2);
const std::string kLongTrailer = "X: " + Repeat('y', ChunkedDecoder::kMaxLineBytes - 3);

INSTANTIATE_TEST_SUITE_P(
    Complete, HttpChunkedDecoder,
    testing::Values(
        Body{"Empty", "0\r\n\r\n", {"", Status::kDone, 5}},
        Body{"OneChunk", "5\r\nhello\r\n0\r\n\r\n", {"hello", Status::kDone, 15}},
        Body{"TwoChunks", "5\r\nhello\r\n6\r\n world\r\n0\r\n\r\n", {"hello world", Status::kDone, 26}},
        Body{"HexCaseAndLeadingZeros",
             "a\r\n0123456789\r\n00000B\r\nabcdefghijk\r\n0000\r\n\r\n",
             {"0123456789abcdefghijk", Status::kDone, 44}},
        Body{"Extensions", "5;name=value;x\r\nhello\r\n0;last=\"a;b\"\r\n\r\n", {"hello", Status::kDone, 39}},
        Body{"BlanksBeforeExtensionOrLineEnd",
             "5 \t;a\r\nhello\r\n2 \r\n!!\r\n0\t\r\n\r\n",
             {"hello!!", Status::kDone, 28}},
        Body{"Trailer", "3\r\nabc\r\n0\r\nExpires: never\r\nX-A: b\r\n\r\n", {"abc", Status::kDone, 37}},
        Body{"DataThatLooksLikeFraming", "7\r\n0\r\n\r\nab\r\n0\r\n\r\n", {"0\r\n\r\nab", Status::kDone, 17}},
        Body{"NextResponseFollows", "1\r\nx\r\n0\r\n\r\nHTTP/1.1 200 OK\r\n", {"x", Status::kDone, 11}},
        Body{"SizeLineAtTheLimit",
             "1" + kLongExtension + "\r\nz\r\n0\r\n\r\n",
             {"z", Status::kDone, ChunkedDecoder::kMaxLineBytes + 10}},
        Body{"TrailerAtTheLimit",
             "0\r\n" + kLongTrailer + "\r\n\r\n",
             {"", Status::kDone, ChunkedDecoder::kMaxLineBytes + 7}},
        Body{"LargestSize", "7fffffffffffffff\r\nabc", {"abc", Status::kNeedMore, 21}}));

INSTANTIATE_TEST_SUITE_P(
    Incomplete, HttpChunkedDecoder,
    testing::Values(Body{"Nothing", "", {"", Status::kNeedMore, 0}},
                    Body{"InsideData", "5\r\nhel", {"hel", Status::kNeedMore, 6}},
                    Body{"BeforeTheDataCrLf", "5\r\nhello\r", {"hello", Status::kNeedMore, 9}},
                    Body{"BeforeTheFinalBlankLine", "5\r\nhello\r\n0\r\n", {"hello", Status::kNeedMore, 13}},
                    Body{"InsideTheTrailer", "0\r\nX: 1\r\n", {"", Status::kNeedMore, 9}}));

// Bytes before the fault are still reported: the caller decides whether a
// body cut by a fault is of any use.
INSTANTIATE_TEST_SUITE_P(
    Malformed, HttpChunkedDecoder,
    testing::Values(Body{"NoDigit", "\r\n", {"", Status::kMalformed, 1}},
                    Body{"NotHex", "x\r\n", {"", Status::kMalformed, 1}},
                    Body{"HexPrefix", "0x5\r\nhello\r\n", {"", Status::kMalformed, 2}},
                    Body{"Sign", "-1\r\n", {"", Status::kMalformed, 1}},
                    Body{"BlankBeforeDigits", " 5\r\nhello\r\n", {"", Status::kMalformed, 1}},
                    Body{"ByteAfterSize", "5x\r\nhello\r\n", {"", Status::kMalformed, 2}},
                    Body{"TwoNumbers", "5 6\r\nhello\r\n", {"", Status::kMalformed, 3}},
                    Body{"BareLfAfterSize", "5\nhello\r\n0\r\n\r\n", {"", Status::kMalformed, 2}},
                    Body{"BareLfInExtension", "5;a\nb\r\nhello\r\n", {"", Status::kMalformed, 4}},
                    Body{"CrWithoutLf", "5\r\rhello\r\n", {"", Status::kMalformed, 3}},
                    Body{"DataLongerThanItsSize", "5\r\nhelloX\r\n0\r\n\r\n", {"hello", Status::kMalformed, 9}},
                    Body{"BareLfAfterData", "5\r\nhello\n0\r\n\r\n", {"hello", Status::kMalformed, 9}},
                    Body{"BareLfEndsTheBody", "5\r\nhello\r\n0\r\n\n", {"hello", Status::kMalformed, 14}},
                    Body{"BareLfInTrailer", "0\r\nX: 1\n\r\n", {"", Status::kMalformed, 8}},
                    Body{"CrWithoutLfInTrailer", "0\r\nX: 1\rY\r\n\r\n", {"", Status::kMalformed, 9}},
                    Body{"SizeOf2To63", "8000000000000000\r\n", {"", Status::kMalformed, 16}},
                    Body{"SizeOf2To64", "10000000000000000\r\n", {"", Status::kMalformed, 17}},
                    Body{"SizeLineOverTheLimit",
                         "1" + kLongExtension + "x\r\nz\r\n0\r\n\r\n",
                         {"", Status::kMalformed, ChunkedDecoder::kMaxLineBytes + 1}},
                    Body{"TrailerOverTheLimit",
                         "0\r\n" + kLongTrailer + "\r\nz\r\n\r\n",
                         {"", Status::kMalformed, ChunkedDecoder::kMaxLineBytes + 6}}));

TEST(HttpChunkedDecoderSteps, DataIsFoundWhereItWasReceived) {
  const std::string body = "5\r\nhello\r\n3;x\r\nabc\r\n0\r\n\r\n";
  ChunkedDecoder decoder;
  ChunkedDecoder::Step step = decoder.Next(body.data(), body.size());
  EXPECT_EQ(step.status, Status::kNeedMore);
  EXPECT_EQ(step.data_offset, 3u);
  EXPECT_EQ(step.data_size, 5u);
  EXPECT_EQ(step.consumed, 8u);

  std::size_t at = step.consumed;
  step = decoder.Next(body.data() + at, body.size() - at);
  EXPECT_EQ(body.substr(at + step.data_offset, step.data_size), "abc");
  at += step.consumed;

  step = decoder.Next(body.data() + at, body.size() - at);
  EXPECT_EQ(step.status, Status::kDone);
  EXPECT_EQ(step.data_size, 0u);
  EXPECT_EQ(at + step.consumed, body.size());
}

TEST(HttpChunkedDecoderSteps, AnEndedBodyTakesNoMoreBytes) {
  const char after[] = "5\r\n";
  for (const std::string& body : {std::string("0\r\n\r\n"), std::string("zz")}) {
    SCOPED_TRACE(body);
    ChunkedDecoder decoder;
    decoder.Next(body.data(), body.size());
    Status ended = decoder.status();
    ASSERT_NE(ended, Status::kNeedMore);
    ChunkedDecoder::Step step = decoder.Next(after, 3);
    EXPECT_EQ(step.status, ended);
    EXPECT_EQ(step.consumed, 0u);
    EXPECT_EQ(step.data_size, 0u);
  }
}

}  // namespace
}  // namespace ql::http
