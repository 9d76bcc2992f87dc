// The abstract source behind every handle: the state all sources share and
// the operations that only touch it. Slot order is part of the interface.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/platform.h"
#include "quillon.h"
#include "source/source_info.h"

namespace ql::source {

using platform::WideChar;

// The URL field holds at most this many characters, its terminator included.
constexpr int kUrlCapacity = 10240;

class UrlSource {
 public:
  UrlSource() { url[0] = 0; }
  virtual ~UrlSource() = default;
  UrlSource(const UrlSource&) = delete;
  UrlSource& operator=(const UrlSource&) = delete;

  virtual int Open(const WideChar* url, const QL_OpenParams* params) = 0;
  virtual void Close() = 0;
  virtual void Abort() = 0;
  virtual int GetCapability(std::int32_t* out) = 0;
  virtual int GetContentLength(std::int64_t* out) = 0;
  virtual int GetCurrentPosition(std::int64_t* out) = 0;
  virtual int SetPosition(std::int64_t newPosition) = 0;
  virtual int ReadEx(std::int64_t newPosition, char* buffer, std::uint32_t length, std::uint32_t* count,
                     int toEnd) = 0;
  virtual int Read(char* buffer, std::uint32_t length, std::uint32_t* count, int toEnd) = 0;
  virtual int DownloadFile(const QL_OpenParams* params, const WideChar* url, const WideChar* fileName,
                           QL_HostFunction cancel) = 0;

  virtual int SetTimeout(std::int32_t milliseconds);
  virtual int GetTimeout(std::int32_t* out);
  virtual int SetCallBack(QL_HostFunction callback);
  virtual int GetLastError();
  virtual WideChar* GetUrl(WideChar* buffer, int capacity);
  // QL_GetInfo: 1, or 0 with lastError -4 (unknown what) or -2 (no room).
  virtual int GetInfo(std::int32_t what, void* buffer, std::uint32_t size, std::uint32_t* needed);

  // False for a source that belongs to the one handle it was opened for:
  // looking up an open URL never finds it.
  bool Shareable() const { return shareable; }

  // The stored URL, for comparison in place.
  const WideChar* Url() const { return url; }

  // Serializes what moves the source: setting the position and reading, a
  // read-ex holding it across both of its steps. Two parts of a host that
  // open one URL share one source without knowing it, so their reads must
  // take turns or they would tear each other's connection, request and
  // position apart. Re-entrant, so a host callback polled inside a read may
  // call into its own source.
  // Three kinds of call stay outside it: Abort, whose whole purpose is to
  // reach a read blocked inside; the getters, which read values kept
  // atomically, so a host thread that shows the position during another
  // thread's read never freezes; and the timeout and callback setters, which
  // store one atomic value each, so a host can swap in a callback that stops
  // a read running on another thread and the read sees it at its next poll.
  platform::CriticalSection& OperationLock() { return operationLock; }

  // Hosts may change the timeout or callback, and read the last error, from
  // another thread while a read runs; the next use sees the new value.
  std::atomic<std::int32_t> timeout{0};
  std::atomic<std::int32_t> lastError{0};
  std::atomic<std::int32_t> refCount{0};
  std::atomic<QL_HostFunction> callback{nullptr};

 protected:
  // Only the terminator is set before Open: zero-filling 20 KB per source
  // would be paid on every open for nothing.
  WideChar url[kUrlCapacity];
  // Set by Open; read by the getters from any thread without the lock.
  std::atomic<std::int32_t> capability{0};
  SourceInfo info;
  bool shareable = true;

 private:
  platform::CriticalSection operationLock;
};

}  // namespace ql::source
