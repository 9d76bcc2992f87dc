#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "http/url.h"

namespace ql::http {
namespace {

// Network byte order, as inet_addr returns it, whatever the host's byte order.
std::uint32_t Ipv4(unsigned a, unsigned b, unsigned c, unsigned d) {
  const unsigned char bytes[4] = {static_cast<unsigned char>(a), static_cast<unsigned char>(b),
                                  static_cast<unsigned char>(c), static_cast<unsigned char>(d)};
  std::uint32_t value;
  std::memcpy(&value, bytes, sizeof value);
  return value;
}

// Out-values start as these so that a case can tell "not written" apart.
constexpr std::uint32_t kUnwrittenAddress = 0x5a5a5a5a;
constexpr std::int32_t kUnwrittenPort = -12345;
constexpr std::uint32_t kNone = 0xffffffff;

struct UrlCase {
  std::string url;
  int result;
  std::uint32_t address;
  std::int32_t port;
  std::string path;  // empty: not written
};

void PrintTo(const UrlCase& c, std::ostream* out) { *out << testing::PrintToString(c.url); }

class HttpParseUrl : public testing::TestWithParam<UrlCase> {};

TEST_P(HttpParseUrl, SplitsAddressPortAndPath) {
  const UrlCase& c = GetParam();
  std::uint32_t address = kUnwrittenAddress;
  std::int32_t port = kUnwrittenPort;
  std::string path;
  EXPECT_EQ(ParseUrl(c.url, address, port, path), c.result);
  EXPECT_EQ(address, c.address);
  EXPECT_EQ(port, c.port);
  EXPECT_EQ(path, c.path);
}

INSTANTIATE_TEST_SUITE_P(
    Table, HttpParseUrl,
    testing::Values(
        UrlCase{"http://192.168.1.20/media/song one.mp3", 1, Ipv4(192, 168, 1, 20), 80, "/media/song%20one.mp3"},
        UrlCase{"HTTP://10.0.0.5:8080/a?b=c d#top", 1, Ipv4(10, 0, 0, 5), 8080, "/a?b=c%20d#top"},
        UrlCase{"http://10.0.0.5", 1, Ipv4(10, 0, 0, 5), 80, "/"},
        UrlCase{"http://10.0.0.5:8080", 1, Ipv4(10, 0, 0, 5), 8080, "/"},
        UrlCase{"http://10.0.0.5:80?x=1", 1, Ipv4(10, 0, 0, 5), 80, "/"},
        UrlCase{"http://10.0.0.5: +81:9/x", 1, Ipv4(10, 0, 0, 5), 81, "/x"},
        UrlCase{"http://10.0.0.5:  0065535/x", 1, Ipv4(10, 0, 0, 5), 65535, "/x"},
        UrlCase{"http://10.0.0.5:1/x", 1, Ipv4(10, 0, 0, 5), 1, "/x"},
        // A port without a digit, or outside 1-65535, is refused; the values read
        // are written as for a refused host.
        UrlCase{"http://10.0.0.5:/x", 0, Ipv4(10, 0, 0, 5), 0, ""},
        UrlCase{"http://10.0.0.5:abc/x", 0, Ipv4(10, 0, 0, 5), 0, ""},
        UrlCase{"http://10.0.0.5:0/x", 0, Ipv4(10, 0, 0, 5), 0, ""},
        UrlCase{"http://10.0.0.5:000/x", 0, Ipv4(10, 0, 0, 5), 0, ""},
        UrlCase{"http://10.0.0.5:65536/x", 0, Ipv4(10, 0, 0, 5), 65536, ""},
        UrlCase{"http://10.0.0.5:70000/x", 0, Ipv4(10, 0, 0, 5), 70000, ""},
        UrlCase{"http://10.0.0.5:83617/x", 0, Ipv4(10, 0, 0, 5), 83617, ""},
        UrlCase{"http://10.0.0.5:-1/x", 0, Ipv4(10, 0, 0, 5), -1, ""},
        UrlCase{"http://10.0.0.5:+/x", 0, Ipv4(10, 0, 0, 5), 0, ""},
        UrlCase{"http://10.0.0.5:99999999999/x", 0, Ipv4(10, 0, 0, 5), 2147483647, ""},
        UrlCase{"http://10.0.0.5:", 0, Ipv4(10, 0, 0, 5), 0, ""},
        UrlCase{"stream=http://10.0.0.5/x", 1, Ipv4(10, 0, 0, 5), 80, "/x"},
        UrlCase{"http://10.0.0.5/a%20b/Big File", 1, Ipv4(10, 0, 0, 5), 80, "/a%20b/Big%20File"},
        UrlCase{"http://10.0.0.5//x", 1, Ipv4(10, 0, 0, 5), 80, "//x"},
        UrlCase{"hTtP://10.0.0.5/MiXeD/Http://x", 1, Ipv4(10, 0, 0, 5), 80, "/MiXeD/Http://x"},
        UrlCase{"http://10.0.0.5/\xE9t\xE9?q=%41", 1, Ipv4(10, 0, 0, 5), 80, "/\xE9t\xE9?q=%41"},
        UrlCase{"ftp://10.0.0.5/x", 0, kUnwrittenAddress, kUnwrittenPort, ""},
        UrlCase{"https://10.0.0.5/x", 0, kUnwrittenAddress, kUnwrittenPort, ""},
        UrlCase{"http:/10.0.0.5/x", 0, kUnwrittenAddress, kUnwrittenPort, ""},
        UrlCase{"", 0, kUnwrittenAddress, kUnwrittenPort, ""}, UrlCase{"http://mediaserver/x", 0, kNone, 80, ""},
        UrlCase{"http://255.255.255.255/x", 0, kNone, 80, ""},
        UrlCase{"http://user:secret@10.0.0.5/x", 0, kNone, 0, ""}, UrlCase{"http://[::1]:8080/x", 0, kNone, 0, ""},
        UrlCase{"http://10.0.0.5?x=1", 0, kNone, 80, ""}, UrlCase{"http://1.2.3.256/x", 0, kNone, 80, ""}));

// The shorter and octal/hex host forms inet_addr accepts, identical on both builds.
INSTANTIATE_TEST_SUITE_P(InetAddrForms, HttpParseUrl,
                         testing::Values(UrlCase{"http://10.0.0.5/", 1, Ipv4(10, 0, 0, 5), 80, "/"},
                                         UrlCase{"http://127.1/", 1, Ipv4(127, 0, 0, 1), 80, "/"},
                                         UrlCase{"http://0x7f.1/", 1, Ipv4(127, 0, 0, 1), 80, "/"},
                                         UrlCase{"http://0177.0.0.1/", 1, Ipv4(127, 0, 0, 1), 80, "/"},
                                         UrlCase{"http://1.2.3/", 1, Ipv4(1, 2, 0, 3), 80, "/"},
                                         UrlCase{"http://0x0A000005:8080/", 1, Ipv4(10, 0, 0, 5), 8080, "/"},
                                         UrlCase{"http://167772165/", 1, Ipv4(10, 0, 0, 5), 80, "/"},
                                         UrlCase{"http://09.0.0.1/", 0, kNone, 80, ""}));

// Control bytes in the path would reach the request line raw; they are
// percent-encoded like the space.
INSTANTIATE_TEST_SUITE_P(
    ControlBytesInPath, HttpParseUrl,
    testing::Values(UrlCase{"http://10.0.0.5/a\r\nX-Injected: 1\r\n\r\nGET /b", 1, Ipv4(10, 0, 0, 5), 80,
                            "/a%0D%0AX-Injected:%201%0D%0A%0D%0AGET%20/b"},
                    UrlCase{"http://10.0.0.5/t\tab", 1, Ipv4(10, 0, 0, 5), 80, "/t%09ab"},
                    UrlCase{"http://10.0.0.5/\x01\x1f\x7f\x80\xff", 1, Ipv4(10, 0, 0, 5), 80, "/%01%1F%7F\x80\xff"},
                    UrlCase{std::string("http://10.0.0.5/a\0b", 19), 1, Ipv4(10, 0, 0, 5), 80, "/a%00b"}));

TEST(HttpEscapeSpaces, AppendsToPathAndEncodesOnlySpacesAndControlBytes) {
  std::string path = "/kept";
  EscapeSpaces(" %20?#\x0b~\x7e\x7f", path);
  EXPECT_EQ(path, "/kept%20%20?#%0B~~%7F");
}

TEST(HttpEscapeSpaces, LeavesEveryPrintableAndHighByteUnchanged) {
  std::string text;
  for (int byte = 0x21; byte <= 0xff; ++byte) {
    if (byte != 0x7f) text += static_cast<char>(byte);
  }
  std::string path;
  EscapeSpaces(text, path);
  EXPECT_EQ(path, text);
}

}  // namespace
}  // namespace ql::http
