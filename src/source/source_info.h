// What QL_GetInfo reports about a source: counters kept as the source works,
// and the texts of the answer that describes the resource. Written by the
// thread that runs the source's operations, read from any thread: counters
// are atomic, texts are guarded by a lock of their own that no transfer holds.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "quillon.h"

namespace ql::source {

class SourceInfo {
 public:
  // what is QL_INFO_ETAG, QL_INFO_LAST_MODIFIED, QL_INFO_CONTENT_TYPE or
  // QL_INFO_PROXY or QL_INFO_TLS.
  void SetText(int what, const std::string& value);
  void SetUrl(const platform::WideChar* text);
  void SetUrl(const std::string& ascii);
  // The words for the failure whose code is code; kept until the next
  // detail replaces them. Cut to kDetailCapacity - 1 bytes.
  void SetDetail(int code, const std::string& text);
  // The detail noted for code, or empty when the last one noted belongs to
  // another failure (or code is 0, a success).
  std::string DetailFor(int code);

  // Copies the fact into buffer as QL_GetInfo does: 1, or the (negative)
  // error code -4 for an unknown what and -2 for a buffer NULL or too small.
  // needed, when not null, is set in every case (0 for an unknown what).
  // lastError is the source's, which tells whether the detail is current.
  int Copy(int what, void* buffer, std::uint32_t size, std::uint32_t* needed, int lastError);

  std::atomic<std::int32_t> status{0};
  // 1 for the classic engine, 2 for the extended one.
  std::atomic<std::int32_t> engine{1};
  std::atomic<std::int64_t> requests{0};
  std::atomic<std::int64_t> connections{0};
  // Connections taken from those other sources left.
  std::atomic<std::int64_t> reused{0};
  std::atomic<std::int64_t> bytes{0};

 private:
  platform::CriticalSection lock;
  // Empty until a source names its URL: nothing is allocated for a source
  // that never opens.
  std::vector<platform::WideChar> url;
  std::string etag;
  std::string lastModified;
  std::string contentType;
  std::string proxy;
  std::string tls;
  std::string detail;
  int detailCode = 0;
};

// A detail never grows past this many bytes, its terminator included: a
// status line or a URL inside it is cut rather than a host's buffer guessed.
constexpr std::size_t kDetailCapacity = 1024;

// Copies text and its terminator into buffer as QL_GetInfo copies a text:
// 1, or -2 (nothing written) when buffer is NULL or smaller than the text;
// needed, when not null, receives the size in every case.
int CopyText(const std::string& text, void* buffer, std::uint32_t size, std::uint32_t* needed);

}  // namespace ql::source
