#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "http/http_request.h"

namespace ql::http {
namespace {

constexpr int kRequestBuffer = 10240;

// Composes into a zero-filled buffer of the size the HTTP source uses.
std::string Composed(const HttpRequest& request) {
  std::vector<char> buffer(kRequestBuffer, '\0');
  int size = kRequestBuffer;
  EXPECT_TRUE(request.Compose(buffer.data(), &size));
  return std::string(buffer.data(), static_cast<std::size_t>(size));
}

// The opening step's first request and range probe, and a ranged read, on one
// host: byte for byte what goes on the wire.
TEST(HttpRequestCompose, OpeningAndReadingRequestsAreByteExact) {
  HttpRequest open;
  open.AddHeaders("");
  open.SetVersion("HTTP/1.0");
  open.SetHeader("HOST", "10.0.0.5:80");
  open.SetMethod("HEAD", "/a.mp3");
  EXPECT_EQ(Composed(open), "HEAD /a.mp3 HTTP/1.0\r\nhost:10.0.0.5:80\r\n\r\n");

  open.SetRange(0, 0);
  open.SetMethod("GET", "/a.mp3");
  EXPECT_EQ(Composed(open), "GET /a.mp3 HTTP/1.0\r\nRANGE:bytes=0-0\r\nhost:10.0.0.5:80\r\n\r\n");

  HttpRequest read;
  read.AddHeaders("");
  read.SetVersion("HTTP/1.0");
  read.SetHeader("HOST", "10.0.0.5:80");
  read.SetRange(1000, 1999);
  read.SetMethod("GET", "/a.mp3");
  EXPECT_EQ(Composed(read), "GET /a.mp3 HTTP/1.0\r\nRANGE:bytes=1000-1999\r\nhost:10.0.0.5:80\r\n\r\n");
}

TEST(HttpRequestCompose, ExtraHeadersSortByNameAndLibraryHostWins) {
  HttpRequest request;
  request.AddHeaders("User-Agent: Player/2\r\nHost: elsewhere\r\nAccept: */*");
  request.SetVersion("HTTP/1.0");
  request.SetHeader("HOST", "127.0.0.1:8080");
  request.SetRange(7, -1);
  request.SetMethod("GET", "/x");
  EXPECT_EQ(Composed(request),
            "GET /x HTTP/1.0\r\nRANGE:bytes=7-\r\naccept:*/*\r\nhost:127.0.0.1:8080\r\n"
            "user-agent:Player/2\r\n\r\n");
}

// The spelling servers' logs and filters expect: names as set, a blank
// after the colon, Host first and the rest in the order first set, one
// Range line however the extra headers spelled theirs, and a name set again
// in another case keeping its place.
TEST(HttpRequestCompose, TheConventionalSpellingWritesNamesAsSetWithHostFirst) {
  HttpRequest request(HttpRequest::Spelling::kConventional);
  request.AddHeaders("User-Agent: Player/2\r\nHOST: elsewhere\r\nrange: bytes=0-5\r\nX-Empty:\r\nCookie: a=b");
  request.SetVersion("HTTP/1.1");
  request.SetHeader("Host", "127.0.0.1:8080");
  request.SetHeader("Connection", "keep-alive");
  request.SetRange(7, 99);
  request.SetHeader("If-Range", "\"v1\"");
  request.SetHeader("user-agent", "Player/3");
  request.SetMethod("GET", "/x");
  EXPECT_EQ(Composed(request),
            "GET /x HTTP/1.1\r\nHost: 127.0.0.1:8080\r\nuser-agent: Player/3\r\nRange: bytes=7-99\r\n"
            "X-Empty:\r\nCookie: a=b\r\nConnection: keep-alive\r\nIf-Range: \"v1\"\r\n\r\n");

  HttpRequest open(HttpRequest::Spelling::kConventional);
  open.SetVersion("HTTP/1.0");
  open.SetRange(0, -1);
  open.SetMethod("GET", "/");
  EXPECT_EQ(Composed(open), "GET / HTTP/1.0\r\nRange: bytes=0-\r\n\r\n");
}

TEST(HttpRequestCompose, EmptyOrNullFieldsLeaveTheirPlaceEmpty) {
  HttpRequest request;
  request.SetVersion("HTTP/1.0");
  request.SetMethod("GET", "");
  EXPECT_EQ(Composed(request), "GET  HTTP/1.0\r\n\r\n");

  request.SetMethod(nullptr, nullptr);
  request.SetVersion(nullptr);
  request.SetHeader("X-Empty", nullptr);
  EXPECT_EQ(Composed(request), "  \r\nx-empty:\r\n\r\n");
}

TEST(HttpRequestHeaders, SetHeaderNamesDifferingOnlyInCaseAreOneLine) {
  HttpRequest request;
  request.SetHeader("HOST", "x");
  request.SetHeader("Host", "y");
  EXPECT_EQ(Composed(request), "  \r\nhost:y\r\n\r\n");
}

struct AddHeadersCase {
  const char* name;
  std::string text;
  std::string headerLines;  // what Compose writes between request line and end of head
};

void PrintTo(const AddHeadersCase& c, std::ostream* out) { *out << c.name; }

class HttpRequestAddHeaders : public testing::TestWithParam<AddHeadersCase> {};

TEST_P(HttpRequestAddHeaders, EntersEveryCrLfLineWithAColon) {
  HttpRequest request;
  request.AddHeaders(GetParam().text);
  EXPECT_EQ(Composed(request), "  \r\n" + GetParam().headerLines + "\r\n");
}

INSTANTIATE_TEST_SUITE_P(
    Table, HttpRequestAddHeaders,
    testing::Values(AddHeadersCase{"Empty", "", ""}, AddHeadersCase{"OnlyCrLf", "\r\n", ""},
                    AddHeadersCase{"NoColon", "no colon here\r\nnor here", ""},
                    AddHeadersCase{"LoneLfDoesNotEndALine", "A: 1\nB: 2", "a:1\nB: 2\r\n"},
                    AddHeadersCase{"LoneCrDoesNotEndALine", "A: 1\rB: 2\r\n", "a:1\rB: 2\r\n"},
                    AddHeadersCase{"LaterColonsBelongToValue", "X-Id:a:b", "x-id:a:b\r\n"},
                    AddHeadersCase{"OuterBlanksDroppedInnerKept", " \tMy Name \t:\t v a l \t\r\n", "my name:v a l\r\n"},
                    AddHeadersCase{"LeadingColonGivesEmptyName", ":v\r\nb:2", ":v\r\nb:2\r\n"},
                    AddHeadersCase{"LaterSameNameWins", "A: 1\r\nB: 2\r\na: 3\r\n", "a:3\r\nb:2\r\n"},
                    AddHeadersCase{"EmptyLinesBetween", "\r\n\r\nA:1\r\n\r\n", "a:1\r\n"},
                    AddHeadersCase{"HighBytesUnchanged", "\xC4X: \xE9\r\n", "\xC4x:\xE9\r\n"}));

TEST(HttpRequestHeaders, ExtraRangeHeaderAndSetRangeAreBothComposedRangeFirst) {
  HttpRequest request;
  request.AddHeaders("Range: bytes=0-5");
  request.SetRange(3, 4);
  EXPECT_EQ(Composed(request), "  \r\nRANGE:bytes=3-4\r\nrange:bytes=0-5\r\n\r\n");
}

TEST(HttpRequestRange, FormatsSigned64BitDecimals) {
  struct Case {
    long long first, last;
    std::string value;
  };
  const Case cases[] = {
      {-5, 10, "bytes=0-10"},
      {7, -1, "bytes=7-"},
      {0, 0, "bytes=0-0"},
      {5, -2, "bytes=5--2"},  // last is used unchanged
      {4294967296LL, 8589934591LL, "bytes=4294967296-8589934591"},
      {9223372036854775807LL, -1, "bytes=9223372036854775807-"},
      {-9223372036854775807LL - 1, -9223372036854775807LL - 1, "bytes=0--9223372036854775808"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    HttpRequest request;
    request.SetRange(c.first, c.last);
    request.SetRange(c.first, c.last);  // replaces, adds no second line
    EXPECT_EQ(Composed(request), "  \r\nRANGE:" + c.value + "\r\n\r\n");
  }
}

class HttpRequestComposeBounds : public testing::Test {
 protected:
  void SetUp() override {
    request.SetVersion("HTTP/1.0");
    request.SetMethod("GET", "/x");
    request.SetHeader("HOST", "127.0.0.1:80");
  }
  HttpRequest request;
  const std::string text = "GET /x HTTP/1.0\r\nhost:127.0.0.1:80\r\n\r\n";
};

TEST_F(HttpRequestComposeBounds, FitsExactlyWhenSizeIsOneLargerThanTheText) {
  std::vector<char> buffer(text.size() + 1, '#');
  int size = static_cast<int>(text.size() + 1);
  ASSERT_TRUE(request.Compose(buffer.data(), &size));
  EXPECT_EQ(size, static_cast<int>(text.size()));
  EXPECT_EQ(std::string(buffer.data(), text.size()), text);
  EXPECT_EQ(buffer[text.size()], '\0');
}

TEST_F(HttpRequestComposeBounds, RefusesATextThatLeavesNoRoomForItsTerminator) {
  for (int capacity : {static_cast<int>(text.size()), 1, 0, -1}) {
    SCOPED_TRACE(capacity);
    std::vector<char> buffer(text.size() + 1, '#');
    int size = capacity;
    EXPECT_FALSE(request.Compose(buffer.data(), &size));
    EXPECT_EQ(size, capacity);
    EXPECT_EQ(std::string(buffer.begin(), buffer.end()), std::string(text.size() + 1, '#'));
  }
  int size = kRequestBuffer;
  EXPECT_FALSE(request.Compose(nullptr, &size));
}

TEST_F(HttpRequestComposeBounds, RefusesAnOversizedHeadInsteadOfCuttingIt) {
  std::vector<char> buffer(kRequestBuffer, '\0');
  int size = kRequestBuffer;
  // The fixed lines plus this value come to exactly kRequestBuffer bytes.
  const std::size_t fixed = text.size() + std::strlen("x-long:\r\n");
  request.SetHeader("X-Long", std::string(kRequestBuffer - fixed, 'v').c_str());
  EXPECT_FALSE(request.Compose(buffer.data(), &size));
  EXPECT_EQ(size, kRequestBuffer);
  EXPECT_EQ(buffer[0], '\0');

  request.SetHeader("X-Long", std::string(kRequestBuffer - fixed - 1, 'v').c_str());
  ASSERT_TRUE(request.Compose(buffer.data(), &size));
  EXPECT_EQ(size, kRequestBuffer - 1);
  EXPECT_EQ(buffer[kRequestBuffer - 1], '\0');
}

TEST_F(HttpRequestComposeBounds, ComposingLeavesTheRequestUnchanged) {
  EXPECT_EQ(Composed(request), text);
  EXPECT_EQ(Composed(request), text);
  request.SetMethod("HEAD", "/y");
  EXPECT_EQ(Composed(request), "HEAD /y HTTP/1.0\r\nhost:127.0.0.1:80\r\n\r\n");
}

}  // namespace
}  // namespace ql::http
