// Quillon through its public header only, as a host uses it.
#pragma once

#include <cstdint>
#include <string>

#include "quillon.h"

namespace bench::quillon {

std::u16string Wide(const std::string& text);

// QL_Open, the length and capability, QL_Close.
bool Open(const std::string& url, std::int64_t* length, bool* seekable);

bool Download(const std::string& url, const std::string& file);

// An open source for the length of a scope.
class Source {
 public:
  explicit Source(const std::string& url);
  ~Source();
  Source(const Source&) = delete;
  Source& operator=(const Source&) = delete;

  bool ok() const { return handle_ != nullptr; }
  QL_HANDLE handle() const { return handle_; }
  // Exactly `length` bytes at offset (QL_ReadURLEx).
  bool ReadAt(std::uint64_t offset, char* buffer, std::uint32_t length, int toEnd);
  // The next block of at most `length` bytes (QL_ReadURL); count delivered.
  bool Read(char* buffer, std::uint32_t length, std::uint32_t* count, int toEnd);

 private:
  QL_HANDLE handle_;
};

}  // namespace bench::quillon
