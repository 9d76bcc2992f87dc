// A request built from any URL and any extra header text either fits the
// 10240-byte send buffer with its terminator or is refused untouched, and its
// request line is exactly method, target and version: the URL cannot end it.
//
// Input: a flags byte; with the range flag, 16 bytes of first and last
// position; then the URL up to the first zero byte (a host's URL holds none);
// then the extra header text, repeated as the flags say so that small inputs
// reach heads too long for the buffer.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "http/http_request.h"
#include "http/url.h"
#include "platform/platform.h"

namespace {

constexpr int kBufferSize = 10240;
constexpr std::size_t kMaxHeaderText = 1 << 14;  // beyond the buffer, not much more
constexpr char kFill = '\x5a';

enum Flags : std::uint8_t {
  kHead = 1 << 0,
  kRange = 1 << 1,
  kOpenEnded = 1 << 2,
  kRepeatShift = 3,  // bits 3-6: repeat the header text 2^n times
};

std::int64_t ReadInt64(const std::uint8_t* data) {
  std::uint64_t bits = 0;
  for (int i = 7; i >= 0; --i) bits = (bits << 8) | data[i];
  std::int64_t value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

std::string Repeated(const std::string& text, unsigned exponent) {
  if (text.empty()) return text;
  std::size_t times = std::min<std::size_t>(std::size_t(1) << exponent, kMaxHeaderText / text.size());
  std::string result;
  for (std::size_t i = 0; i < std::max<std::size_t>(times, 1); ++i) result += text;
  return result;
}

std::string HostHeader(std::uint32_t address, std::int32_t port) {
  char dotted[16];
  ql::platform::InetNtoa(address, dotted);
  return std::string(dotted) + ":" + std::to_string(port);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::uint8_t flags = data[0];
  const std::uint8_t* cursor = data + 1;
  const std::uint8_t* end = data + size;

  long long first = 0, last = -1;
  if ((flags & kRange) != 0) {
    if (end - cursor < 16) return 0;
    first = ReadInt64(cursor);
    last = (flags & kOpenEnded) != 0 ? -1 : ReadInt64(cursor + 8);
    cursor += 16;
  }
  const std::uint8_t* urlEnd = std::find(cursor, end, std::uint8_t{0});
  const std::string url(cursor, urlEnd);
  const std::string extra = urlEnd == end ? std::string() : std::string(urlEnd + 1, end);

  std::uint32_t address = 0x0100007f;
  std::int32_t port = 80;
  std::string path;
  if (ql::http::ParseUrl(url, address, port, path) == 0) {
    path.clear();
    ql::http::EscapeSpaces(url, path);
  }

  const char* method = (flags & kHead) != 0 ? "HEAD" : "GET";
  ql::http::HttpRequest request;
  request.AddHeaders(Repeated(extra, (flags >> kRepeatShift) & 0x0f));
  request.SetVersion("HTTP/1.0");
  request.SetHeader("HOST", HostHeader(address, port).c_str());
  if ((flags & kRange) != 0) request.SetRange(first, last);
  request.SetMethod(method, path.c_str());

  // Exactly the buffer's size, so that ASan sees any byte written past it.
  std::vector<char> buffer(kBufferSize, kFill);
  int composedSize = kBufferSize;
  const bool fits = request.Compose(buffer.data(), &composedSize);
  const std::string text = request.Text();

  if (!fits) {
    FUZZ_REQUIRE(text.size() >= static_cast<std::size_t>(kBufferSize));
    FUZZ_REQUIRE(composedSize == kBufferSize);
    FUZZ_REQUIRE(std::all_of(buffer.begin(), buffer.end(), [](char c) { return c == kFill; }));
    return 0;
  }
  FUZZ_REQUIRE(composedSize >= 0 && composedSize < kBufferSize);
  FUZZ_REQUIRE(static_cast<std::size_t>(composedSize) == text.size());
  FUZZ_REQUIRE(buffer[composedSize] == '\0');
  const std::string composed(buffer.data(), static_cast<std::size_t>(composedSize));
  FUZZ_REQUIRE(composed == text);

  const std::string requestLine = std::string(method) + " " + path + " HTTP/1.0";
  FUZZ_REQUIRE(path.find_first_of("\r\n") == std::string::npos);
  FUZZ_REQUIRE(composed.find("\r\n") == requestLine.size());
  FUZZ_REQUIRE(composed.compare(0, requestLine.size(), requestLine) == 0);
  FUZZ_REQUIRE(composed.size() >= 4 && composed.compare(composed.size() - 4, 4, "\r\n\r\n") == 0);
  return 0;
}
