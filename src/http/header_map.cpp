/*
 * Stores headers in a std::map; Get uses find, so looking up an absent name adds no entry.
 */
#include "http/header_map.h"

namespace ql::http {

void HeaderMap::Set(const std::string& key, const std::string& value) { entries_[key] = value; }

std::string HeaderMap::Get(const std::string& key) const {
  auto entry = entries_.find(key);
  return entry == entries_.end() ? std::string() : entry->second;
}

}  // namespace ql::http
