// The abstract source behind every handle: the state all sources share and
// the operations that only touch it. Slot order is part of the interface.
#pragma once

#include <atomic>
#include <cstdint>

#include <string>

#include "http/http_response.h"
#include "platform/platform.h"
#include "quillon.h"
#include "source/source_info.h"

namespace ql::source {

using platform::WideChar;

// The URL field holds at most this many characters, its terminator included.
constexpr int kUrlCapacity = 10240;
// The receive timeout in milliseconds when a source's own is 0 or negative.
constexpr std::int32_t kDefaultReceiveTimeout = 2500;
// The longest response head each engine takes (-13 beyond): the classic
// engine's fixed buffers, and what real servers and CDNs send.
constexpr int kClassicHeadLimit = 10240;
constexpr int kExtendedHeadLimit = 65536;

class UrlSource {
 public:
  UrlSource() { url[0] = 0; }
  virtual ~UrlSource() = default;
  UrlSource(const UrlSource&) = delete;
  UrlSource& operator=(const UrlSource&) = delete;

  // Every int operation returns 1 on success and 0 on failure, the cause of
  // a 0 in lastError (Open and DownloadFile leave it in the thread's value).

  // Learns the resource's length and whether it can seek; 1 when the source
  // can be read at all. Which connection, if any, stays open is the kind's.
  virtual int Open(const WideChar* url, const QL_OpenParams* params) = 0;
  // Drops the connection; the next read asks anew. The source stays usable.
  virtual void Close() = 0;
  // From any thread: ends a call blocked inside the source at once.
  virtual void Abort() = 0;
  // QL_CAP_* bits learnt by Open; always 1.
  virtual int GetCapability(std::int32_t* out);
  // The length Open learnt (0 when unknown); always 1.
  virtual int GetContentLength(std::int64_t* out);
  // The position the bytes delivered so far have reached, -1 while none is
  // known (after a transport error; the classic source also before its first
  // read); always 1.
  virtual int GetCurrentPosition(std::int64_t* out);
  // Where the next read starts; 0 for a position the source cannot reach
  // (past the end, or out of order where the server gives no ranges).
  virtual int SetPosition(std::int64_t newPosition) = 0;
  // SetPosition, then Read, under one hold of the operation lock.
  virtual int ReadEx(std::int64_t newPosition, char* buffer, std::uint32_t length, std::uint32_t* count, int toEnd);
  // Up to length bytes from the position into buffer, their number in
  // *count; 1 with *count 0 at the end. toEnd asks the server for the rest of
  // the resource, not just this block.
  virtual int Read(char* buffer, std::uint32_t length, std::uint32_t* count, int toEnd) = 0;
  // Opens url and writes all of it to fileName; the file survives only a
  // download that completed.
  virtual int DownloadFile(const QL_OpenParams* params, const WideChar* url, const WideChar* fileName,
                           QL_HostFunction cancel) = 0;

  // The receive timeout in milliseconds, 0 or less for the default; always 1.
  virtual int SetTimeout(std::int32_t milliseconds);
  virtual int GetTimeout(std::int32_t* out);
  // The function polled during transfers, null for none; always 1.
  virtual int SetCallBack(QL_HostFunction callback);
  // The cause the last operation left; most operations clear it as they start.
  virtual int GetLastError();
  // The stored URL in buffer, cut to capacity - 1 characters and zero-filled
  // to capacity; returns buffer.
  virtual WideChar* GetUrl(WideChar* buffer, int capacity);
  // QL_GetInfo: 1, or 0 with the thread's value -4 (unknown what) or -2 (no
  // room). A refused query is no operation of the source: lastError stays as
  // the last read left it, which is what a host asking for a size wants to
  // explain.
  virtual int GetInfo(std::int32_t what, void* buffer, std::uint32_t size, std::uint32_t* needed);

  // The words noted for the failure whose code is code (QL_INFO_DETAIL),
  // empty when none were noted for it.
  std::string DetailFor(int code) { return info.DetailFor(code); }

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
  // The source's receive timeout, or the default.
  std::int32_t ReceiveTimeout() const;
  // The checks every read starts with, before anything is sent: a NULL
  // buffer (-2), nothing asked for (1 with *count 0, on every source), a
  // position a transport error lost (-11). kReadOn when the read goes on.
  int StartRead(const char* buffer, std::uint32_t length, std::uint32_t* count);
  static constexpr int kReadOn = -1;
  // The position rule of a source with a length: 0 with -10 outside
  // [0, length]; 0 with -11 where the server gives no ranges and the
  // position is neither where the connection stands nor where the next read
  // starts (byte 0 stays reachable once a transport error lost the position,
  // since reading from the start needs no range). 1 with targetPosition set.
  int MoveTo(std::int64_t newPosition);

  // Read by the getters from any thread without waiting for a running call:
  // the length Open learnt, and the position the reads have reached (-1
  // while none is known).
  std::atomic<std::int64_t> contentLength{0};
  std::atomic<std::int64_t> position{-1};
  // Where the next read starts.
  std::int64_t targetPosition = 0;

  // Only the terminator is set before Open: zero-filling 20 KB per source
  // would be paid on every open for nothing.
  WideChar url[kUrlCapacity];
  // Set by Open; read by the getters from any thread without the lock.
  std::atomic<std::int32_t> capability{0};
  SourceInfo info;
  bool shareable = true;

  // Notes text as the words for the failure code and returns code, so a
  // failure path can note and fail in one statement. The text must hold no
  // credentials: a URL in it is written as http::UrlForReport writes it.
  int NoteDetail(int code, const std::string& text);
  // When code is the failure that response's status stands for, notes the
  // status line as received; otherwise (another cause, no answer) nothing.
  void NoteRefusedStatus(int code, const http::HttpResponse* response);

 private:
  platform::CriticalSection operationLock;
};

}  // namespace ql::source
