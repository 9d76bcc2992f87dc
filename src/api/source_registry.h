// The process-wide table of the sources hosts hold handles to. It holds plain
// pointers, in registration order, in one movable memory block; it owns none.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/platform.h"
#include "source/url_source.h"

namespace ql::api {

using platform::WideChar;
using source::UrlSource;

class SourceRegistry {
 public:
  // The one registry, made by the first call that needs it; null only when
  // it cannot be allocated (the next call tries again).
  static SourceRegistry* Instance();

  UrlSource* FindByUrl(const platform::WideChar* url, int* index);
  int Add(UrlSource* source);
  void Remove(UrlSource* source);
  int Contains(const void* handle);

  // Re-entrant, so a caller may hold it across several operations.
  platform::CriticalSection& Lock() { return lock_; }
  int Count() const { return count_; }
  std::size_t BlockSize() const { return platform::MemorySize(block_); }

  SourceRegistry();
  ~SourceRegistry();

 private:
  platform::MemoryBlock block_ = nullptr;
  int count_ = 0;
  // The UrlKey of each entry, in the block's order: the lookup compares one
  // number per open source and reads a source's URL only when they agree.
  std::vector<std::uint32_t> keys_;
  platform::CriticalSection lock_;
};

}  // namespace ql::api
