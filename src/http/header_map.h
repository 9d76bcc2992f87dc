// Header name -> value, one entry per name, in ascending unsigned-byte order of
// the names (std::string compares through char_traits<char>, which compares
// bytes as unsigned char). Names are stored exactly as given: callers decide
// their letter case.
#pragma once

#include <cstddef>
#include <map>
#include <string>

namespace ql::http {

class HeaderMap {
 public:
  using Entries = std::map<std::string, std::string>;
  using const_iterator = Entries::const_iterator;

  // Adds the entry or replaces its value; an existing entry keeps its place.
  void Set(const std::string& key, const std::string& value);
  // Empty when there is no entry, exactly as for an entry with an empty value.
  std::string Get(const std::string& key) const;

  const_iterator begin() const { return entries_.begin(); }
  const_iterator end() const { return entries_.end(); }
  std::size_t size() const { return entries_.size(); }

 private:
  Entries entries_;
};

}  // namespace ql::http
