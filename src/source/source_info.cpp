/*
 * Stores the facts a source notes about itself and copies them out as raw bytes. The URL and
 * detail setters build their value first and take the lock only to swap it in; SetText assigns
 * under the lock. Copy picks the fact by its number and passes numbers and texts alike through
 * CopyBytes, which settles the size and the refusal in one place.
 */
#include "source/source_info.h"

#include <cstring>

namespace ql::source {
namespace {

int CopyBytes(const void* value, std::uint32_t length, void* buffer, std::uint32_t size, std::uint32_t* needed) {
  // Set before the check, so a call with a NULL buffer fails yet still learns the size to
  // allocate.
  if (needed != nullptr) *needed = length;
  if (buffer == nullptr || size < length) return QL_ERR_NULL_BUFFER;
  std::memcpy(buffer, value, length);
  return 1;
}

template <typename Number>
int CopyNumber(Number value, void* buffer, std::uint32_t size, std::uint32_t* needed) {
  return CopyBytes(&value, sizeof value, buffer, size, needed);
}

}  // namespace

void SourceInfo::SetText(int what, const std::string& value) {
  platform::CriticalSectionGuard guard(lock);
  if (what == QL_INFO_ETAG) etag = value;
  if (what == QL_INFO_LAST_MODIFIED) lastModified = value;
  if (what == QL_INFO_CONTENT_TYPE) contentType = value;
  if (what == QL_INFO_PROXY) proxy = value;
  if (what == QL_INFO_TLS) tls = value;
}

void SourceInfo::SetUrl(const platform::WideChar* text) {
  std::vector<platform::WideChar> copy;
  for (const platform::WideChar* p = text; *p != 0; ++p) copy.push_back(*p);
  copy.push_back(0);
  platform::CriticalSectionGuard guard(lock);
  // The guard was declared after copy, so it releases the lock before copy frees the old text.
  url.swap(copy);
}

void SourceInfo::SetUrl(const std::string& ascii) {
  std::vector<platform::WideChar> copy;
  // Through unsigned char, a byte such as 0xE9 becomes 0x00E9; a signed char would be
  // sign-extended to 0xFFE9.
  for (unsigned char c : ascii) copy.push_back(static_cast<platform::WideChar>(c));
  copy.push_back(0);
  platform::CriticalSectionGuard guard(lock);
  url.swap(copy);
}

void SourceInfo::SetDetail(int code, const std::string& text) {
  // One byte stays free for the terminator CopyText adds, so a detail fills at most 1024 bytes.
  std::string copy = text.substr(0, kDetailCapacity - 1);
  platform::CriticalSectionGuard guard(lock);
  detail.swap(copy);
  detailCode = code;
}

std::string SourceInfo::DetailFor(int code) {
  platform::CriticalSectionGuard guard(lock);
  return code != 0 && code == detailCode ? detail : std::string();
}

int CopyText(const std::string& text, void* buffer, std::uint32_t size, std::uint32_t* needed) {
  // The terminator is part of the value.
  return CopyBytes(text.c_str(), static_cast<std::uint32_t>(text.size() + 1), buffer, size, needed);
}

int SourceInfo::Copy(int what, void* buffer, std::uint32_t size, std::uint32_t* needed, int lastError) {
  // Answered before the guard, since DetailFor takes the same lock itself and returns a copy that
  // needs none.
  if (what == QL_INFO_DETAIL) return CopyText(DetailFor(lastError), buffer, size, needed);
  platform::CriticalSectionGuard guard(lock);
  const std::string* text = nullptr;
  switch (what) {
    case QL_INFO_URL: {
      const platform::WideChar none = 0;
      // A URL never set still reads as text: a lone terminator, one WideChar long.
      if (url.empty()) return CopyBytes(&none, sizeof none, buffer, size, needed);
      return CopyBytes(url.data(), static_cast<std::uint32_t>(url.size() * sizeof(platform::WideChar)), buffer, size,
                       needed);
    }
    case QL_INFO_STATUS: return CopyNumber<std::int32_t>(status, buffer, size, needed);
    case QL_INFO_ENGINE: return CopyNumber<std::int32_t>(engine, buffer, size, needed);
    case QL_INFO_REQUESTS: return CopyNumber<std::int64_t>(requests, buffer, size, needed);
    case QL_INFO_CONNECTIONS: return CopyNumber<std::int64_t>(connections, buffer, size, needed);
    case QL_INFO_REUSED: return CopyNumber<std::int64_t>(reused, buffer, size, needed);
    case QL_INFO_BYTES: return CopyNumber<std::int64_t>(bytes, buffer, size, needed);
    case QL_INFO_ETAG: text = &etag; break;
    case QL_INFO_LAST_MODIFIED: text = &lastModified; break;
    case QL_INFO_CONTENT_TYPE: text = &contentType; break;
    case QL_INFO_PROXY: text = &proxy; break;
    case QL_INFO_TLS: text = &tls; break;
    default:
      if (needed != nullptr) *needed = 0;
      return QL_ERR_NO_SOURCE;
  }
  // The guard is still held here, so no setter can change the text during the copy.
  return CopyText(*text, buffer, size, needed);
}

}  // namespace ql::source
