// A minimal Quillon host in C++: open a URL, read a block at an offset,
// then download the whole resource into a file.
//
//     cpp_host URL OFFSET FILE      e.g. cpp_host http://127.0.0.1:8080/a.bin 1000 a.bin
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "quillon.h"

namespace {

// URLs are ASCII, so widening byte by byte is exact for them. A host that
// takes non-ASCII file names converts from its own encoding to UTF-16.
std::vector<QL_WCHAR> Widen(const std::string& text) {
  std::vector<QL_WCHAR> wide(text.begin(), text.end());
  for (QL_WCHAR& c : wide) c = static_cast<QL_WCHAR>(static_cast<unsigned char>(c));
  wide.push_back(0);
  return wide;
}

// The handle is closed however the function that opened it ends.
class Source {
 public:
  Source(const std::vector<QL_WCHAR>& url, const QL_OpenParams& params) : handle_(QL_Open(url.data(), &params)) {}
  ~Source() { QL_Close(handle_); }
  Source(const Source&) = delete;
  Source& operator=(const Source&) = delete;
  QL_HANDLE get() const { return handle_; }

 private:
  QL_HANDLE handle_;
};

int Report(const char* what, std::int32_t code) {
  std::fprintf(stderr, "%s: error %ld: %s\n", what, static_cast<long>(code), QL_ErrorText(code));
  return 1;
}

// Polled before every receive of body bytes; nonzero would stop the read.
std::int32_t QL_CALL KeepGoing() { return 0; }

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: cpp_host URL OFFSET FILE\n");
    return 2;
  }
  const std::int64_t offset = std::strtoll(argv[2], nullptr, 10);
  const std::vector<QL_WCHAR> url = Widen(argv[1]);
  const QL_OpenParams params = {0, 0, 0, "User-Agent: cpp_host"};

  {
    Source source(url, params);
    if (source.get() == nullptr) return Report("open", QL_GetLastError(nullptr));
    std::int32_t capability = 0;
    std::int64_t length = 0;
    QL_GetCapability(source.get(), &capability);
    QL_GetContentLength(source.get(), &length);
    std::printf("length %lld, capability %ld\n", static_cast<long long>(length), static_cast<long>(capability));

    QL_SetTimeout(source.get(), 5000);  // each receive of a read may wait 5 s
    QL_SetCallBack(source.get(), KeepGoing);
    unsigned char block[16];
    std::uint32_t count = 0;
    if (QL_ReadURLEx(source.get(), offset, block, sizeof block, &count, 0) != 1)
      return Report("read", QL_GetLastError(source.get()));
    std::printf("%lu bytes at %lld:", static_cast<unsigned long>(count), static_cast<long long>(offset));
    for (std::uint32_t i = 0; i < count; ++i) std::printf(" %02x", block[i]);
    std::printf("\n");
  }

  if (QL_DownloadFile(&params, url.data(), Widen(argv[3]).data(), nullptr) != 1)
    return Report("download", QL_GetLastError(nullptr));
  std::printf("saved %s\n", argv[3]);
  return 0;
}
