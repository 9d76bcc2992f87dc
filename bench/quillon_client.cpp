#include "quillon_client.h"

namespace bench::quillon {
namespace {

QL_OpenParams Params() {
  QL_OpenParams p{};
  p.sourceType = 0;
  p.extraHeaders = nullptr;
  return p;
}

}  // namespace

std::u16string Wide(const std::string& text) { return std::u16string(text.begin(), text.end()); }

bool Open(const std::string& url, std::int64_t* length, bool* seekable) {
  Source s(url);
  if (!s.ok()) return false;
  std::int32_t capability = 0;
  QL_GetContentLength(s.handle(), length);
  QL_GetCapability(s.handle(), &capability);
  *seekable = (capability & QL_CAP_SEEK) != 0;
  return (capability & QL_CAP_LENGTH) != 0;
}

bool Download(const std::string& url, const std::string& file) {
  QL_OpenParams p = Params();
  return QL_DownloadFile(&p, Wide(url).c_str(), Wide(file).c_str(), nullptr) == 1;
}

Source::Source(const std::string& url) {
  QL_OpenParams p = Params();
  handle_ = QL_Open(Wide(url).c_str(), &p);
}

Source::~Source() {
  if (handle_ != nullptr) QL_Close(handle_);
}

bool Source::ReadAt(std::uint64_t offset, char* buffer, std::uint32_t length, int toEnd) {
  std::uint32_t count = 0;
  return QL_ReadURLEx(handle_, static_cast<std::int64_t>(offset), buffer, length, &count, toEnd) == 1 &&
         count == length;
}

bool Source::Read(char* buffer, std::uint32_t length, std::uint32_t* count, int toEnd) {
  *count = 0;
  return QL_ReadURL(handle_, buffer, length, count, toEnd) == 1;
}

}  // namespace bench::quillon
