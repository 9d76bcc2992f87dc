// Quillon through its public header only, as a host uses it.
#pragma once

#include <cstdint>
#include <string>

#include "counters.h"
#include "quillon.h"

namespace bench::quillon {

std::u16string Wide(const std::string& text);

// QL_Open, the length and capability, QL_Close.
bool Open(const std::string& url, std::int64_t* length, bool* seekable);

bool Download(const std::string& url, const std::string& file);
// QL_DownloadFileEx with every default (NULL options, no progress).
bool DownloadEx(const std::string& url, const std::string& file);
// QL_DownloadFileEx with these options; on failure *code (if given) gets
// the thread's result code.
bool DownloadEx(const std::string& url, const std::string& file, const QL_OpenOptions* options, std::int32_t* code);

// QL_OpenOptions with every default but the CA file to trust (none when
// empty), which it keeps for as long as the options are in use.
class TrustingOptions {
 public:
  explicit TrustingOptions(std::string caFile);
  TrustingOptions(const TrustingOptions&) = delete;
  TrustingOptions& operator=(const TrustingOptions&) = delete;
  const QL_OpenOptions* get() const { return &options_; }

 private:
  std::string caFile_;
  QL_OpenOptions options_{};
};

// "-16 (the text QL_ErrorText gives)", for notes.
std::string Describe(std::int32_t code);

// The requests, connections and body bytes a source counted (QL_GetInfo).
bool Count(QL_HANDLE source, Counters* counters);
// The URL a source reads now, after redirects (QL_GetInfo).
std::string CurrentUrl(QL_HANDLE source);

// An open source for the length of a scope.
class Source {
 public:
  enum class Opener { kOpen, kOpenEx };
  // kOpenEx: QL_OpenEx with every default (NULL options).
  explicit Source(const std::string& url, Opener opener = Opener::kOpen);
  // QL_OpenEx with these options.
  Source(const std::string& url, const QL_OpenOptions* options);
  ~Source();
  Source(const Source&) = delete;
  Source& operator=(const Source&) = delete;

  bool ok() const { return handle_ != nullptr; }
  QL_HANDLE handle() const { return handle_; }
  // The thread's result code when the open failed.
  std::int32_t openError() const { return openError_; }
  // Exactly `length` bytes at offset (QL_ReadURLEx).
  bool ReadAt(std::uint64_t offset, char* buffer, std::uint32_t length, int toEnd);
  // The next block of at most `length` bytes (QL_ReadURL); count delivered.
  bool Read(char* buffer, std::uint32_t length, std::uint32_t* count, int toEnd);

 private:
  QL_HANDLE handle_;
  std::int32_t openError_ = 0;
};

}  // namespace bench::quillon
