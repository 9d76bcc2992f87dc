// Whatever URL the host passes, an accepted one yields a target that starts
// with "/" and holds no byte that could end or split the request line.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_check.h"
#include "http/url.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string url(reinterpret_cast<const char*>(data), size);
  std::uint32_t address = 0;
  std::int32_t port = 80;
  std::string path;
  int result = ql::http::ParseUrl(url, address, port, path);

  FUZZ_REQUIRE(result == 0 || result == 1);
  if (result == 0) {
    FUZZ_REQUIRE(path.empty());
    return 0;
  }
  FUZZ_REQUIRE(address != 0xffffffffu);
  FUZZ_REQUIRE(!path.empty() && path[0] == '/');
  for (char byte : path) {
    auto value = static_cast<unsigned char>(byte);
    FUZZ_REQUIRE(value > 0x20 && value != 0x7f);
  }
  return 0;
}
