// What the interface tests do as a host: wide URLs, parameter blocks, and a
// handle that is closed with the test.
#pragma once

#include <string>
#include <vector>

#include "quillon.h"

namespace ql::test {

inline std::vector<QL_WCHAR> Wide(const std::string& text) {
  std::vector<QL_WCHAR> wide;
  for (unsigned char c : text) wide.push_back(static_cast<QL_WCHAR>(c));
  wide.push_back(0);
  return wide;
}

inline QL_OpenParams Params(const char* extraHeaders = nullptr) { return QL_OpenParams{0, 0, 0, extraHeaders}; }

class OpenedSource {
 public:
  explicit OpenedSource(const std::string& url, const char* extraHeaders = nullptr) {
    QL_OpenParams params = Params(extraHeaders);
    handle_ = QL_Open(Wide(url).data(), &params);
  }
  ~OpenedSource() { QL_Close(handle_); }
  OpenedSource(const OpenedSource&) = delete;
  OpenedSource& operator=(const OpenedSource&) = delete;

  QL_HANDLE get() const { return handle_; }
  explicit operator bool() const { return handle_ != nullptr; }
  std::int32_t Capability() const {
    std::int32_t value = -1;
    QL_GetCapability(handle_, &value);
    return value;
  }
  std::int64_t Length() const {
    std::int64_t value = -1;
    QL_GetContentLength(handle_, &value);
    return value;
  }
  std::int64_t Position() const {
    std::int64_t value = -2;
    QL_GetCurrentPosition(handle_, &value);
    return value;
  }
  std::int32_t LastError() const { return QL_GetLastError(handle_); }

 protected:
  // Takes over a handle opened another way.
  explicit OpenedSource(QL_HANDLE handle) : handle_(handle) {}

 private:
  QL_HANDLE handle_ = nullptr;
};

}  // namespace ql::test
