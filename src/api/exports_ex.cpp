// The exports beyond the fourteen: the extended open and download, the facts
// of a source, and the library's version. They reach sources through the
// same registry as the fourteen; a source they open is registered but never
// shared, so each call gets a handle of its own.
#include <cstring>
#include <new>
#include <string>

#include "api/discard_source.h"
#include "api/engine_switch.h"
#include "api/source_registry.h"
#include "quillon.h"
#include "source/web_options.h"
#include "source/web_source.h"

using ql::api::DiscardSource;
using ql::api::SourceRegistry;
using ql::platform::CriticalSectionGuard;
using ql::platform::SetThreadError;
using ql::source::UrlSource;
using ql::source::WebOptions;
using ql::source::WebSource;

namespace {

constexpr bool SameText(const char* a, const char* b) { return *a == *b && (*a == 0 || SameText(a + 1, b + 1)); }
static_assert(SameText(QUILLON_LIBRARY_VERSION, QUILLON_VERSION_STRING),
              "the project's version and the header's must be one");

// The checks both extended functions make before anything is sent: -4 for
// a missing URL or parameter block, a source type other than HTTP, or
// options whose size does not reach their flags.
bool Accepted(const QL_WCHAR* url, const QL_OpenParams* params, const QL_OpenOptions* options, WebOptions& out) {
  return url != nullptr && params != nullptr && params->sourceType == 0 && ql::source::ReadWebOptions(options, out);
}

// A library-wide text, copied as a source's texts are: 1, or -2 (thread
// value) when the buffer is NULL or too small; *needed gets its size.
int32_t CopyLibraryText(const std::string& text, void* buffer, uint32_t size, uint32_t* needed) {
  const uint32_t length = static_cast<uint32_t>(text.size() + 1);
  if (needed != nullptr) *needed = length;
  if (buffer == nullptr || size < length) {
    SetThreadError(QL_ERR_NULL_BUFFER);
    return 0;
  }
  std::memcpy(buffer, text.c_str(), length);
  return 1;
}

WebSource* NewWebSource() {
  try {
    return new WebSource();
  } catch (...) {
    return nullptr;
  }
}

}  // namespace

extern "C" {

QL_API QL_HANDLE QL_CALL QL_OpenEx(const QL_WCHAR* url, const QL_OpenParams* params, const QL_OpenOptions* options) {
  SourceRegistry* registry = SourceRegistry::Instance();
  WebOptions chosen;
  WebSource* source = registry != nullptr && Accepted(url, params, options, chosen) ? NewWebSource() : nullptr;
  if (source == nullptr) {
    SetThreadError(QL_ERR_NO_SOURCE);
    return nullptr;
  }
  int opened = 0;
  try {
    opened = source->OpenEx(url, params, chosen);
  } catch (...) {
    SetThreadError(QL_ERR_NO_SOURCE);
  }
  if (opened == 1) {
    CriticalSectionGuard guard(registry->Lock());
    if (registry->Add(source) == 1) {
      ++source->refCount;
      return reinterpret_cast<QL_HANDLE>(source);
    }
    SetThreadError(QL_ERR_NO_SOURCE);
  }
  DiscardSource(source);
  return nullptr;
}

QL_API int32_t QL_CALL QL_GetInfo(QL_HANDLE handle, int32_t what, void* buffer, uint32_t size, uint32_t* needed) {
  if (handle == nullptr && what == QL_INFO_SETTINGS) {
    try {
      return CopyLibraryText(ql::api::TheEngineSwitch().settings, buffer, size, needed);
    } catch (...) {
      return 0;
    }
  }
  SourceRegistry* registry = SourceRegistry::Instance();
  if (registry == nullptr || !registry->Contains(handle)) {
    SetThreadError(QL_ERR_INVALID_HANDLE);
    return QL_ERR_INVALID_HANDLE;
  }
  try {
    return reinterpret_cast<UrlSource*>(handle)->GetInfo(what, buffer, size, needed);
  } catch (...) {
    return 0;
  }
}

QL_API int32_t QL_CALL QL_DownloadFileEx(const QL_OpenParams* params, const QL_WCHAR* url, const QL_WCHAR* fileName,
                                         const QL_OpenOptions* options, QL_ProgressFunction progress, void* context) {
  WebOptions chosen;
  WebSource* source = Accepted(url, params, options, chosen) ? NewWebSource() : nullptr;
  if (source == nullptr) {
    SetThreadError(QL_ERR_NO_SOURCE);
    return QL_ERR_NO_SOURCE;
  }
  int32_t result = 0;
  try {
    result = source->DownloadEx(params, url, fileName, chosen, progress, context);
  } catch (...) {
    SetThreadError(QL_ERR_NO_SOURCE);
  }
  DiscardSource(source);
  return result;
}

QL_API const char* QL_CALL QL_GetVersion(void) { return QUILLON_LIBRARY_VERSION; }

}  // extern "C"
