/*
 * Wraps the QL_ functions in C++ calls that take std::string and report success as a bool. The
 * free functions each carry out one whole operation, while a Source owns a handle from its
 * constructor to its destructor and lends it to Count and CurrentUrl in between. Failed opens, and
 * failed downloads where the caller asks for it, pick up the thread's result code right after the
 * failing call.
 */
#include "quillon_client.h"

#include <utility>

namespace bench::quillon {
namespace {

QL_OpenParams Params() {
  QL_OpenParams p{};
  p.sourceType = 0;
  p.extraHeaders = nullptr;
  return p;
}

}  // namespace

// Widens each char to one UTF-16 unit without decoding, so URLs and paths passed through here have
// to be ASCII.
std::u16string Wide(const std::string& text) { return std::u16string(text.begin(), text.end()); }

// The result depends on the length capability, not just on the open: a source that opens without a
// known length returns false. If the open itself fails, neither output is written.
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

bool DownloadEx(const std::string& url, const std::string& file) {
  QL_OpenParams p = Params();
  return QL_DownloadFileEx(&p, Wide(url).c_str(), Wide(file).c_str(), nullptr, nullptr, nullptr) == 1;
}

bool DownloadEx(const std::string& url, const std::string& file, const QL_OpenOptions* options, std::int32_t* code) {
  QL_OpenParams p = Params();
  bool ok = QL_DownloadFileEx(&p, Wide(url).c_str(), Wide(file).c_str(), options, nullptr, nullptr) == 1;
  if (!ok && code != nullptr) *code = QL_GetLastError(nullptr);
  return ok;
}

// options_.caFile points into this object's own string. That is why the class is not copyable: a
// copied pointer would still refer to the first object's string.
TrustingOptions::TrustingOptions(std::string caFile) : caFile_(std::move(caFile)) {
  options_.size = sizeof options_;
  options_.caFile = caFile_.empty() ? nullptr : caFile_.c_str();
}

std::string Describe(std::int32_t code) { return std::to_string(code) + " (" + QL_ErrorText(code) + ")"; }

bool Count(QL_HANDLE source, Counters* counters) {
  auto get = [source](std::int32_t what, std::int64_t* value) {
    return QL_GetInfo(source, what, value, sizeof *value, nullptr) == 1;
  };
  return get(QL_INFO_REQUESTS, &counters->requests) && get(QL_INFO_CONNECTIONS, &counters->connections) &&
         get(QL_INFO_BYTES, &counters->bytes);
}

std::string CurrentUrl(QL_HANDLE source) {
  std::uint32_t needed = 0;
  // This call passes no buffer and only learns the size in bytes. The buffer then gets one unit
  // more than that: 40 bytes reported give 21 units, the last one zero unless the second call
  // fills it.
  QL_GetInfo(source, QL_INFO_URL, nullptr, 0, &needed);
  std::u16string wide(needed / sizeof(QL_WCHAR) + 1, u'\0');
  if (needed == 0 || QL_GetInfo(source, QL_INFO_URL, &wide[0],
                                static_cast<std::uint32_t>(wide.size() * sizeof(QL_WCHAR)), nullptr) != 1)
    return std::string();
  std::string narrow;
  for (char16_t c : wide) {
    if (c == 0) break;
    narrow += c < 0x80 ? static_cast<char>(c) : '?';
  }
  return narrow;
}

Source::Source(const std::string& url, Opener opener) {
  QL_OpenParams p = Params();
  std::u16string wide = Wide(url);
  handle_ = opener == Opener::kOpenEx ? QL_OpenEx(wide.c_str(), &p, nullptr) : QL_Open(wide.c_str(), &p);
  if (handle_ == nullptr) openError_ = QL_GetLastError(nullptr);
}

Source::Source(const std::string& url, const QL_OpenOptions* options) {
  QL_OpenParams p = Params();
  handle_ = QL_OpenEx(Wide(url).c_str(), &p, options);
  if (handle_ == nullptr) openError_ = QL_GetLastError(nullptr);
}

Source::~Source() {
  if (handle_ != nullptr) QL_Close(handle_);
}

// A short read counts as a failure even when the call succeeds: asking for 4096 bytes with 96 left
// in the resource returns false.
bool Source::ReadAt(std::uint64_t offset, char* buffer, std::uint32_t length, int toEnd) {
  std::uint32_t count = 0;
  return QL_ReadURLEx(handle_, static_cast<std::int64_t>(offset), buffer, length, &count, toEnd) == 1 &&
         count == length;
}

// Unlike ReadAt, a block shorter than length is a success here, so callers must go by *count.
bool Source::Read(char* buffer, std::uint32_t length, std::uint32_t* count, int toEnd) {
  *count = 0;
  return QL_ReadURL(handle_, buffer, length, count, toEnd) == 1;
}

}  // namespace bench::quillon
