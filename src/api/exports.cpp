// The library's fourteen exported functions. Each checks the handle in the
// registry and calls one operation of the source, passing its result back.
// No exception leaves here: allocation failure takes the failure path the
// host already has for the call.
#include "quillon.h"

#include <type_traits>

#include "api/create_source.h"
#include "api/discard_source.h"
#include "api/source_registry.h"
#include "api/thread_detail.h"

using ql::api::ClearThreadDetail;
using ql::api::CreateSource;
using ql::api::DiscardSource;
using ql::api::SourceRegistry;
using ql::api::TakeThreadDetail;
using ql::platform::CriticalSectionGuard;
using ql::platform::SetThreadError;
using ql::source::UrlSource;

// URLs and file names pass from the host to the sources without conversion.
static_assert(std::is_same_v<ql::platform::WideChar, QL_WCHAR>, "the platform's wide character is the host's");

namespace {

// The registered source behind a handle, or null with -2 as the thread value.
UrlSource* Validated(QL_HANDLE handle) {
  SourceRegistry* registry = SourceRegistry::Instance();
  if (registry != nullptr && registry->Contains(handle)) return reinterpret_cast<UrlSource*>(handle);
  SetThreadError(QL_ERR_INVALID_HANDLE);
  return nullptr;
}

// Looks the handle up without disturbing the thread's value: the functions
// that ignore an unregistered handle must change nothing at all.
bool IsRegistered(QL_HANDLE handle) {
  const int callerThreadError = ql::platform::GetThreadError();
  SourceRegistry* registry = SourceRegistry::Instance();
  bool registered = registry != nullptr && registry->Contains(handle);
  ql::platform::SetThreadError(callerThreadError);
  return registered;
}

// Finds an open source for the URL and takes a reference to it in one step,
// so a concurrent last close cannot destroy it in between.
UrlSource* ShareOpenSource(SourceRegistry* registry, const QL_WCHAR* url) {
  CriticalSectionGuard guard(registry->Lock());
  UrlSource* found = registry->FindByUrl(url, nullptr);
  if (found != nullptr) ++found->refCount;
  return found;
}

// Enters a source that has just been opened, with its first reference taken
// under the same lock, so no other thread can share and close it before the
// caller holds it. When another thread opened the same URL meanwhile and got
// there first, that source is shared instead and the caller discards its
// own: a URL keeps one source. Null when the registry cannot take it.
UrlSource* RegisterOrShare(SourceRegistry* registry, const QL_WCHAR* url, UrlSource* opened) {
  CriticalSectionGuard guard(registry->Lock());
  UrlSource* found = registry->FindByUrl(url, nullptr);
  if (found != nullptr) {
    ++found->refCount;
    return found;
  }
  if (registry->Add(opened) == 0) return nullptr;
  ++opened->refCount;
  return opened;
}

template <typename Operation>
int32_t Forward(QL_HANDLE handle, Operation operation) {
  UrlSource* source = Validated(handle);
  if (source == nullptr) return QL_ERR_INVALID_HANDLE;
  try {
    return operation(source);
  } catch (...) {
    return 0;
  }
}

// For the operations that move a source: they take its turn, so a read-ex
// sets the position and reads as one unit whatever other threads do.
template <typename Operation>
int32_t ForwardInTurn(QL_HANDLE handle, Operation operation) {
  return Forward(handle, [&](UrlSource* source) {
    CriticalSectionGuard turn(source->OperationLock());
    return operation(source);
  });
}

// A getter with nowhere to write is refused like an unregistered handle; the
// source's own last error stays as its operations left it, since another
// holder of the source may be about to read it.
template <typename Value, typename Getter>
int32_t ForwardGetter(QL_HANDLE handle, Value* out, Getter getter) {
  return Forward(handle, [&](UrlSource* source) {
    if (out == nullptr) {
      SetThreadError(QL_ERR_INVALID_HANDLE);
      return QL_ERR_INVALID_HANDLE;
    }
    return getter(source);
  });
}

// A read with nowhere to put its count fails as one without a buffer does,
// before anything is sent or the position moves.
int32_t RefuseRead(UrlSource* source) {
  source->lastError = QL_ERR_NULL_BUFFER;
  return 0;
}

}  // namespace

extern "C" {

QL_API QL_HANDLE QL_CALL QL_Open(const QL_WCHAR* url, const QL_OpenParams* params) {
  // Whatever this call ends in, the thread's detail is about it.
  ClearThreadDetail();
  SourceRegistry* registry = SourceRegistry::Instance();
  if (registry == nullptr || url == nullptr || params == nullptr) {
    SetThreadError(QL_ERR_NO_SOURCE);
    return nullptr;
  }
  if (UrlSource* shared = ShareOpenSource(registry, url)) return reinterpret_cast<QL_HANDLE>(shared);

  UrlSource* source = CreateSource(params->sourceType);
  if (source == nullptr) {
    SetThreadError(QL_ERR_NO_SOURCE);
    return nullptr;
  }
  int opened = 0;
  try {
    opened = source->Open(url, params);
  } catch (...) {
    SetThreadError(QL_ERR_NO_SOURCE);
  }
  if (opened != 1) {
    TakeThreadDetail(*source);
    DiscardSource(source);
    return nullptr;
  }
  UrlSource* registered = RegisterOrShare(registry, url, source);
  if (registered != source) DiscardSource(source);
  if (registered == nullptr) SetThreadError(QL_ERR_NO_SOURCE);
  return reinterpret_cast<QL_HANDLE>(registered);
}

QL_API void QL_CALL QL_Close(QL_HANDLE handle) {
  SourceRegistry* registry = SourceRegistry::Instance();
  if (registry == nullptr) return;
  UrlSource* source = nullptr;
  {
    CriticalSectionGuard guard(registry->Lock());
    if (!IsRegistered(handle)) return;
    UrlSource* held = reinterpret_cast<UrlSource*>(handle);
    if (--held->refCount != 0) return;
    registry->Remove(held);
    source = held;
  }
  source->Close();
  delete source;
}

QL_API int32_t QL_CALL QL_SetTimeout(QL_HANDLE handle, int32_t milliseconds) {
  return Forward(handle, [&](UrlSource* s) { return s->SetTimeout(milliseconds); });
}

QL_API int32_t QL_CALL QL_GetTimeout(QL_HANDLE handle, int32_t* milliseconds) {
  return ForwardGetter(handle, milliseconds, [&](UrlSource* s) { return s->GetTimeout(milliseconds); });
}

QL_API int32_t QL_CALL QL_SetCallBack(QL_HANDLE handle, QL_HostFunction callback) {
  return Forward(handle, [&](UrlSource* s) { return s->SetCallBack(callback); });
}

QL_API int32_t QL_CALL QL_GetCapability(QL_HANDLE handle, int32_t* capability) {
  return ForwardGetter(handle, capability, [&](UrlSource* s) { return s->GetCapability(capability); });
}

QL_API int32_t QL_CALL QL_GetContentLength(QL_HANDLE handle, int64_t* length) {
  return ForwardGetter(handle, length, [&](UrlSource* s) { return s->GetContentLength(length); });
}

QL_API int32_t QL_CALL QL_GetCurrentPosition(QL_HANDLE handle, int64_t* position) {
  return ForwardGetter(handle, position, [&](UrlSource* s) { return s->GetCurrentPosition(position); });
}

QL_API int32_t QL_CALL QL_SetPosition(QL_HANDLE handle, int64_t newPosition) {
  return ForwardInTurn(handle, [&](UrlSource* s) { return s->SetPosition(newPosition); });
}

QL_API int32_t QL_CALL QL_ReadURL(QL_HANDLE handle, void* buffer, uint32_t length, uint32_t* count, int32_t toEnd) {
  return ForwardInTurn(handle, [&](UrlSource* s) {
    if (count == nullptr) return RefuseRead(s);
    return s->Read(static_cast<char*>(buffer), length, count, toEnd);
  });
}

QL_API int32_t QL_CALL QL_ReadURLEx(QL_HANDLE handle, int64_t newPosition, void* buffer, uint32_t length,
                                    uint32_t* count, int32_t toEnd) {
  return ForwardInTurn(handle, [&](UrlSource* s) {
    if (count == nullptr) return RefuseRead(s);
    return s->ReadEx(newPosition, static_cast<char*>(buffer), length, count, toEnd);
  });
}

QL_API int32_t QL_CALL QL_DownloadFile(const QL_OpenParams* params, const QL_WCHAR* url, const QL_WCHAR* fileName,
                                       QL_HostFunction cancel) {
  ClearThreadDetail();
  UrlSource* source = params != nullptr && url != nullptr ? CreateSource(params->sourceType) : nullptr;
  if (source == nullptr) {
    SetThreadError(QL_ERR_NO_SOURCE);
    return QL_ERR_NO_SOURCE;
  }
  int32_t result = 0;
  try {
    result = source->DownloadFile(params, url, fileName, cancel);
  } catch (...) {
    SetThreadError(QL_ERR_NO_SOURCE);
  }
  if (result != 1) TakeThreadDetail(*source);
  DiscardSource(source);
  return result;
}

QL_API int32_t QL_CALL QL_GetLastError(QL_HANDLE handle) {
  if (handle == nullptr) return ql::platform::GetThreadError();
  UrlSource* source = Validated(handle);
  return source != nullptr ? source->GetLastError() : QL_ERR_INVALID_HANDLE;
}

// Often called from a watchdog thread that holds no reference, so the last
// QL_Close may race it: under the registry's lock the source is either still
// registered and alive for the abort, or already gone and ignored. The abort
// only closes a socket and never waits, and it does not take the source's
// turn, which a read blocked inside holds.
QL_API void QL_CALL QL_CloseSocket(QL_HANDLE handle) {
  SourceRegistry* registry = SourceRegistry::Instance();
  if (registry == nullptr) return;
  CriticalSectionGuard guard(registry->Lock());
  if (IsRegistered(handle)) reinterpret_cast<UrlSource*>(handle)->Abort();
}

}  // extern "C"
