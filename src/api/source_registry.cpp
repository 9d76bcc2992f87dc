#include "api/source_registry.h"

#include <atomic>
#include <new>

namespace ql::api {
namespace {

std::atomic<SourceRegistry*> instance{nullptr};

// Case-insensitive for the letters A to Z only, as the host's URLs are
// compared; no locale takes part.
platform::WideChar FoldAscii(platform::WideChar c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; }

bool SameUrl(const platform::WideChar* a, const platform::WideChar* stored) {
  for (int i = 0; i < source::kUrlCapacity - 1; ++i) {
    if (FoldAscii(a[i]) != FoldAscii(stored[i])) return false;
    if (a[i] == 0) return true;
  }
  return a[source::kUrlCapacity - 1] == 0;
}

// A hash of the URL as SameUrl sees it: ASCII letters folded, no more
// characters than SameUrl compares. URLs that SameUrl calls equal always
// have the same key.
std::uint32_t UrlKey(const platform::WideChar* url) {
  std::uint32_t key = 2166136261u;
  for (int i = 0; i < source::kUrlCapacity - 1 && url[i] != 0; ++i) {
    key ^= static_cast<std::uint32_t>(FoldAscii(url[i]));
    key *= 16777619u;
  }
  return key;
}

// Holds the block locked for one operation; Pointer() is null when locking failed.
class LockedBlock {
 public:
  explicit LockedBlock(platform::MemoryBlock block)
      : block_(block), entries_(static_cast<UrlSource**>(platform::MemoryLock(block))) {}
  ~LockedBlock() {
    if (entries_) platform::MemoryUnlock(block_);
  }
  UrlSource** Pointer() const { return entries_; }

 private:
  platform::MemoryBlock block_;
  UrlSource** entries_;
};

}  // namespace

SourceRegistry* SourceRegistry::Instance() {
  SourceRegistry* current = instance.load(std::memory_order_acquire);
  if (current != nullptr) return current;
  // Two threads making their first calls at once may both build one; the
  // first to publish wins and the other discards its own.
  SourceRegistry* made = new (std::nothrow) SourceRegistry();
  if (made == nullptr) return nullptr;
  if (instance.compare_exchange_strong(current, made, std::memory_order_acq_rel)) return made;
  delete made;
  return current;
}

SourceRegistry::SourceRegistry() : block_(platform::MemoryAlloc(sizeof(UrlSource*))) {}

SourceRegistry::~SourceRegistry() { platform::MemoryFree(block_); }

UrlSource* SourceRegistry::FindByUrl(const platform::WideChar* url, int* index) {
  platform::CriticalSectionGuard guard(lock_);
  LockedBlock block(block_);
  UrlSource** entries = block.Pointer();
  if (entries == nullptr) return nullptr;
  const std::uint32_t key = UrlKey(url);
  for (int i = index ? *index : 0; i < count_; ++i) {
    if (keys_[i] == key && entries[i]->Shareable() && SameUrl(url, entries[i]->Url())) {
      if (index) *index = i;
      return entries[i];
    }
  }
  return nullptr;
}

int SourceRegistry::Add(UrlSource* source) {
  platform::CriticalSectionGuard guard(lock_);
  if (block_ == nullptr) return 0;
  // Room for the key first, so nothing can fail once the block has grown.
  if (keys_.size() == keys_.capacity()) {
    try {
      keys_.reserve(keys_.size() * 2 + 16);
    } catch (const std::bad_alloc&) {
      return 0;
    }
  }
  platform::MemoryBlock resized = platform::MemoryReAlloc(block_, (count_ + 1) * sizeof(UrlSource*));
  if (resized == nullptr) return 0;
  block_ = resized;
  LockedBlock block(block_);
  if (block.Pointer() == nullptr) return 0;
  block.Pointer()[count_++] = source;
  keys_.push_back(UrlKey(source->Url()));
  return 1;
}

void SourceRegistry::Remove(UrlSource* source) {
  platform::CriticalSectionGuard guard(lock_);
  LockedBlock block(block_);
  UrlSource** entries = block.Pointer();
  if (entries == nullptr) return;
  for (int i = 0; i < count_; ++i) {
    if (entries[i] != source) continue;
    --count_;
    for (int j = i; j < count_; ++j) entries[j] = entries[j + 1];
    keys_.erase(keys_.begin() + i);
    return;
  }
}

int SourceRegistry::Contains(const void* handle) {
  platform::CriticalSectionGuard guard(lock_);
  LockedBlock block(block_);
  UrlSource** entries = block.Pointer();
  if (entries == nullptr) return 0;
  for (int i = 0; i < count_; ++i)
    if (entries[i] == handle) return 1;
  return 0;
}

}  // namespace ql::api
