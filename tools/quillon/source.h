// One open handle of the library, as every command of the tool uses it.
#pragma once

#include <cstdint>
#include <string>

#include "options.h"
#include "outcome.h"
#include "quillon.h"

namespace quillon_cli {

class Source {
 public:
  Source() = default;
  ~Source();
  Source(const Source&) = delete;
  Source& operator=(const Source&) = delete;

  // Opens the URL with the options' extra headers and timeout. On failure
  // prints why and returns false, with the exit status in *status.
  bool Open(const std::string& url, const Options& options, ExitStatus* status);

  QL_HANDLE handle() const { return handle_; }
  std::int64_t Length() const;
  std::int32_t Capability() const;
  std::int32_t LastError() const { return QL_GetLastError(handle_); }

 private:
  QL_HANDLE handle_ = nullptr;
};

// The parameter block for a source of type 0 (HTTP) with these extra headers.
QL_OpenParams HttpParams(const Options& options);

// Reports a failed QL_Open or QL_DownloadFile whose code is in hand.
ExitStatus FailOpen(const std::string& url, std::int32_t code);

}  // namespace quillon_cli
