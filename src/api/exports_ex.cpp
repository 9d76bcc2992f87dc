// The exports beyond the fourteen: the extended open and download, the facts
// of a source, and the library's version. They reach sources through the
// same registry as the fourteen; a source they open is registered but never
// shared, so each call gets a handle of its own.
#include <new>
#include <string>

#include "api/discard_source.h"
#include "api/engine_switch.h"
#include "api/source_registry.h"
#include "api/thread_detail.h"
#include "quillon.h"
#include "source/extended_options.h"
#include "source/extended_source.h"

using ql::api::ClearThreadDetail;
using ql::api::DiscardSource;
using ql::api::SourceRegistry;
using ql::api::TakeThreadDetail;
using ql::platform::CriticalSectionGuard;
using ql::platform::SetThreadError;
using ql::source::UrlSource;
using ql::source::ExtendedOptions;
using ql::source::ExtendedSource;

namespace {

constexpr bool SameText(const char* a, const char* b) { return *a == *b && (*a == 0 || SameText(a + 1, b + 1)); }
static_assert(SameText(QUILLON_LIBRARY_VERSION, QUILLON_VERSION_STRING),
              "the project's version and the header's must be one");

// The checks both extended functions make before anything is sent: -4 for
// a missing URL or parameter block, a source type other than HTTP, or
// options whose size does not reach their flags.
bool Accepted(const QL_WCHAR* url, const QL_OpenParams* params, const QL_OpenOptions* options, ExtendedOptions& out) {
  return url != nullptr && params != nullptr && params->sourceType == 0 && ql::source::ReadExtendedOptions(options, out);
}

// The facts of the library and of the calling thread, asked with a NULL
// handle; the facts of a source are refused there with -2 as any unknown
// handle is.
int32_t LibraryInfo(int32_t what, void* buffer, uint32_t size, uint32_t* needed) {
  if (what != QL_INFO_DETAIL && what != QL_INFO_SETTINGS) {
    SetThreadError(QL_ERR_INVALID_HANDLE);
    return QL_ERR_INVALID_HANDLE;
  }
  const std::string text = what == QL_INFO_DETAIL ? ql::api::ThreadDetail() : ql::api::TheEngineSwitch().settings;
  int result = ql::source::CopyText(text, buffer, size, needed);
  if (result == 1) return 1;
  SetThreadError(result);
  return 0;
}

ExtendedSource* NewWebSource() {
  try {
    return new ExtendedSource();
  } catch (...) {
    return nullptr;
  }
}

}  // namespace

extern "C" {

QL_API QL_HANDLE QL_CALL QL_OpenEx(const QL_WCHAR* url, const QL_OpenParams* params, const QL_OpenOptions* options) {
  // Whatever this call ends in, the thread's detail is about it.
  ClearThreadDetail();
  SourceRegistry* registry = SourceRegistry::Instance();
  ExtendedOptions chosen;
  ExtendedSource* source = registry != nullptr && Accepted(url, params, options, chosen) ? NewWebSource() : nullptr;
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
  TakeThreadDetail(*source);
  DiscardSource(source);
  return nullptr;
}

QL_API int32_t QL_CALL QL_GetInfo(QL_HANDLE handle, int32_t what, void* buffer, uint32_t size, uint32_t* needed) {
  SourceRegistry* registry = SourceRegistry::Instance();
  if (handle == nullptr) {
    try {
      return LibraryInfo(what, buffer, size, needed);
    } catch (...) {
      return 0;
    }
  }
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
  ClearThreadDetail();
  ExtendedOptions chosen;
  ExtendedSource* source = Accepted(url, params, options, chosen) ? NewWebSource() : nullptr;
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
  if (result != 1) TakeThreadDetail(*source);
  DiscardSource(source);
  return result;
}

QL_API const char* QL_CALL QL_GetVersion(void) { return QUILLON_LIBRARY_VERSION; }

}  // extern "C"
