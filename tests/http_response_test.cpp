#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "http/http_response.h"

namespace ql::http {
namespace {

struct Parsed {
  int status;
  std::string version;
  std::string reason;
  std::map<std::string, std::string> headers;

  bool operator==(const Parsed& other) const {
    return status == other.status && version == other.version && reason == other.reason && headers == other.headers;
  }
};

void PrintTo(const Parsed& p, std::ostream* out) {
  *out << p.status << " " << testing::PrintToString(p.version) << " " << testing::PrintToString(p.reason) << " "
       << testing::PrintToString(p.headers);
}

Parsed Result(const HttpResponse& response) {
  return {response.status, response.version, response.reason,
          std::map<std::string, std::string>(response.headers.begin(), response.headers.end())};
}

Parsed FedWhole(const std::string& head) {
  HttpResponse response;
  response.Feed(head);
  return Result(response);
}

struct HeadCase {
  const char* name;
  std::string head;  // the empty line that ends it is added by the test
  Parsed expected;
};

void PrintTo(const HeadCase& c, std::ostream* out) { *out << c.name; }

class HttpResponseHead : public testing::TestWithParam<HeadCase> {
 protected:
  std::string Head() const { return GetParam().head + "\r\n"; }
};

TEST_P(HttpResponseHead, FedWholeParsesAsExpected) { EXPECT_EQ(FedWhole(Head()), GetParam().expected); }

TEST_P(HttpResponseHead, FedInTwoPiecesAtEverySplitParsesTheSame) {
  const std::string head = Head();
  for (std::size_t split = 0; split <= head.size(); ++split) {
    SCOPED_TRACE(split);
    HttpResponse response;
    response.Feed(head.substr(0, split));
    response.Feed(head.substr(split));
    EXPECT_EQ(Result(response), GetParam().expected);
  }
}

TEST_P(HttpResponseHead, FedByteByByteParsesTheSame) {
  HttpResponse response;
  for (char byte : Head()) response.Feed(std::string(1, byte));
  EXPECT_EQ(Result(response), GetParam().expected);
}

using H = std::map<std::string, std::string>;

INSTANTIATE_TEST_SUITE_P(
    Table, HttpResponseHead,
    testing::Values(
        HeadCase{"Ok", "HTTP/1.0 200 OK\r\n", {200, "HTTP/1.0", "OK", {}}},
        HeadCase{"Partial", "HTTP/1.1 206 Partial Content\r\n", {206, "HTTP/1.1", "Partial Content", {}}},
        HeadCase{"NoReason", "HTTP/1.0 200\r\n", {400, "HTTP/1.0", "", {}}},
        HeadCase{"EmptyReason", "HTTP/1.0 200 \r\n", {200, "HTTP/1.0", "", {}}},
        HeadCase{"TwoSpacesAfterVersion", "HTTP/1.0  200 OK\r\n", {400, "HTTP/1.0", "", {}}},
        HeadCase{
            "ReasonWithColonIsAHeader", "HTTP/1.0 200 OK: fine\r\n", {400, "", "", H{{"http/1.0 200 ok", "fine"}}}},
        HeadCase{"LaterStatusLineReplaces",
                 "HTTP/1.0 200 OK\r\nHTTP/1.1 404 Not Found\r\n",
                 {404, "HTTP/1.1", "Not Found", {}}},
        HeadCase{"LaterVersionOnlyKeepsStatus", "HTTP/1.0 206 Partial\r\nICY 200\r\n", {206, "ICY", "Partial", {}}},
        HeadCase{"NoStatusLine", "Content-Type: text/plain\r\n", {400, "", "", H{{"content-type", "text/plain"}}}},
        HeadCase{"StatusNotANumber", "HTTP/1.0 abc Odd\r\n", {0, "HTTP/1.0", "Odd", {}}},
        HeadCase{"StatusSaturates", "HTTP/1.0 99999999999 Big\r\n", {2147483647, "HTTP/1.0", "Big", {}}},
        HeadCase{
            "StatusNegativeSaturates", "HTTP/1.0 -99999999999 Small\r\n", {-2147483647 - 1, "HTTP/1.0", "Small", {}}},
        HeadCase{"HeaderTrimmedAndLowerCased",
                 "HTTP/1.0 200 OK\r\nCONTENT-LENGTH :   1234\t\r\n",
                 {200, "HTTP/1.0", "OK", H{{"content-length", "1234"}}}},
        HeadCase{"OnlyFirstColonSeparates",
                 "HTTP/1.0 302 Found\r\nLocation: http://127.0.0.1:8080/x\r\n",
                 {302, "HTTP/1.0", "Found", H{{"location", "http://127.0.0.1:8080/x"}}}},
        HeadCase{
            "SameNameReplaces", "HTTP/1.0 200 OK\r\nX-A: 1\r\nx-a: 2\r\n", {200, "HTTP/1.0", "OK", H{{"x-a", "2"}}}},
        HeadCase{"EmptyName", "HTTP/1.0 200 OK\r\n: v\r\n", {200, "HTTP/1.0", "OK", H{{"", "v"}}}},
        HeadCase{"FoldedLineWithSpaceIgnored", "HTTP/1.0 200 OK\r\n continued text\r\n", {200, "HTTP/1.0", "OK", {}}},
        HeadCase{"FoldedLineWithTabOneSpace", "HTTP/1.0 200 OK\r\n\tcontinued text\r\n", {200, "continued", "OK", {}}},
        HeadCase{
            "FoldedLineWithTabTwoSpaces", "HTTP/1.0 200 OK\r\n\tcontinued text more\r\n", {0, "continued", "more", {}}},
        HeadCase{"LoneLineFeeds", "HTTP/1.0 200 OK\nA: 1\n", {200, "HTTP/1.0", "OK", H{{"a", "1"}}}},
        HeadCase{"CarriageReturnInsideLineRemoved",
                 "HTTP/1.0 2\r00 O\rK\r\nA: x\ry\r\n",
                 {200, "HTTP/1.0", "OK", H{{"a", "xy"}}}},
        HeadCase{"HighBytesAreNotWhiteSpace",
                 "HTTP/1.0 200 \xA0OK\xA0\r\n\xC9T\xC9: \xA0v\r\n",
                 {200, "HTTP/1.0", "\xA0OK\xA0", H{{"\xC9t\xC9", "\xA0v"}}}},
        HeadCase{"ZeroByteInsideLine",
                 std::string("HTTP/1.0 200 O\0K\r\n", 18),
                 {200, "HTTP/1.0", std::string("O\0K", 3), {}}}));

TEST(HttpResponseFeed, UnfinishedLastLineWaitsForItsLineFeed) {
  HttpResponse response;
  response.Feed("HTTP/1.0 200 OK\r\nContent-Length: 5");
  EXPECT_EQ(response.GetHeader("Content-Length"), "");
  response.Feed("00\r");
  EXPECT_EQ(response.GetHeader("Content-Length"), "");
  response.Feed("\n");
  EXPECT_EQ(response.ContentLength(), 500);
}

TEST(HttpResponseTakeLine, StopsBehindTheLineFeedOrAtTheEnd) {
  HttpResponse response;
  const char data[] = "ab\r\ncd";
  int position = 0;
  EXPECT_EQ(response.TakeLine(data, 6, position), 1);
  EXPECT_EQ(position, 4);
  EXPECT_EQ(response.TakeLine(data, 6, position), 0);
  EXPECT_EQ(position, 6);
  EXPECT_EQ(response.TakeLine(data, 6, position), 0);
  EXPECT_EQ(position, 6);
}

TEST(HttpResponseHeaders, GetHeaderIgnoresTheCaseOfTheName) {
  HttpResponse response;
  response.Feed("HTTP/1.0 200 OK\r\nTransfer-Encoding: chunked\r\nX-Empty:\r\n\r\n");
  EXPECT_EQ(response.GetHeader("TRANSFER-encoding"), "chunked");
  EXPECT_EQ(response.GetHeader("x-empty"), "");
  EXPECT_EQ(response.GetHeader("absent"), "");
}

TEST(HttpResponseContentLength, ReadsSigned64BitValueWithoutOverflowCheck) {
  struct Case {
    const char* head;
    long long expected;
  };
  const Case cases[] = {
      {"Content-Length: 1234\r\n", 1234},
      {"Content-Length: 12abc\r\n", 12},
      {"Content-Length: -5\r\n", -5},
      {"Content-Length: +7\r\n", 7},
      {"Content-Length: abc\r\n", 0},
      {"Content-Length:\r\n", 0},
      {"Content-Type: text/plain\r\n", 0},
      {"Content-Length: 5000000000\r\n", 5000000000LL},
      {"Content-Length: 9223372036854775807\r\n", 9223372036854775807LL},
      {"Content-Length: 9223372036854775808\r\n", -9223372036854775807LL - 1},
      {"Content-Length: 18446744073709551617\r\n", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.head);
    HttpResponse response;
    response.Feed(std::string("HTTP/1.0 200 OK\r\n") + c.head + "\r\n");
    EXPECT_EQ(response.ContentLength(), c.expected);
  }
}

}  // namespace
}  // namespace ql::http
