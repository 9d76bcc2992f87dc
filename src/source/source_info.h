// What QL_GetInfo reports about a source: counters kept as the source works,
// and the texts of the answer that describes the resource. Written by the
// thread that runs the source's operations, read from any thread: counters
// are atomic, texts are guarded by a lock of their own that no transfer holds.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "quillon.h"

namespace ql::source {

class SourceInfo {
 public:
  // what is QL_INFO_ETAG, QL_INFO_LAST_MODIFIED or QL_INFO_CONTENT_TYPE.
  void SetText(int what, const std::string& value);
  void SetUrl(const platform::WideChar* text);
  void SetUrl(const std::string& ascii);

  // Copies the fact into buffer as QL_GetInfo does: 1, or the (negative)
  // error code -4 for an unknown what and -2 for a buffer NULL or too small.
  // needed, when not null, is set in every case (0 for an unknown what).
  int Copy(int what, void* buffer, std::uint32_t size, std::uint32_t* needed);

  std::atomic<std::int32_t> status{0};
  // 1 for the classic engine, 2 for the extended one.
  std::atomic<std::int32_t> engine{1};
  std::atomic<std::int64_t> requests{0};
  std::atomic<std::int64_t> connections{0};
  std::atomic<std::int64_t> bytes{0};

 private:
  platform::CriticalSection lock;
  // Empty until a source names its URL: nothing is allocated for a source
  // that never opens.
  std::vector<platform::WideChar> url;
  std::string etag;
  std::string lastModified;
  std::string contentType;
};

}  // namespace ql::source
