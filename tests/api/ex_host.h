// What the interface tests of the extended functions do as a host: options,
// a handle from QL_OpenEx closed with the test, and the facts QL_GetInfo gives.
#pragma once

#include <cstdint>
#include <string>

#include "api/host.h"
#include "quillon.h"

namespace ql::test {

inline QL_OpenOptions Options(std::uint32_t flags = 0) {
  QL_OpenOptions options{};
  options.size = sizeof options;
  options.flags = flags;
  return options;
}

class OpenedExSource : public OpenedSource {
 public:
  explicit OpenedExSource(const std::string& url, const QL_OpenOptions* options = nullptr,
                          const char* extraHeaders = nullptr)
      : OpenedSource(Adopt(url, options, extraHeaders)) {}

  std::int64_t Counter(std::int32_t what) const {
    std::int64_t value = -1;
    std::uint32_t needed = 0;
    if (QL_GetInfo(get(), what, &value, sizeof value, &needed) != 1) return -2;
    return value;
  }
  std::int32_t Status() const {
    std::int32_t value = -1;
    return QL_GetInfo(get(), QL_INFO_STATUS, &value, sizeof value, nullptr) == 1 ? value : -2;
  }
  std::string Text(std::int32_t what) const {
    char text[512];
    std::uint32_t needed = 0;
    if (QL_GetInfo(get(), what, text, sizeof text, &needed) != 1) return "<failed>";
    return std::string(text);
  }
  // The URL as ASCII; a character beyond it shows as '?'.
  std::string Url() const {
    QL_WCHAR text[512];
    std::uint32_t needed = 0;
    if (QL_GetInfo(get(), QL_INFO_URL, text, sizeof text, &needed) != 1) return "<failed>";
    std::string out;
    for (const QL_WCHAR* p = text; *p != 0; ++p) out += *p < 0x80 ? static_cast<char>(*p) : '?';
    return out;
  }

 private:
  static QL_HANDLE Adopt(const std::string& url, const QL_OpenOptions* options, const char* extraHeaders) {
    QL_OpenParams params = Params(extraHeaders);
    return QL_OpenEx(Wide(url).data(), &params, options);
  }
};

}  // namespace ql::test
