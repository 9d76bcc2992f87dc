// One open handle of the library, as every command of the tool uses it:
// opened with QL_OpenEx, or with QL_Open under --classic.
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

  // Opens the URL with the options' headers, timeouts and redirects. On
  // failure prints why and returns false, with the exit status in *status.
  bool Open(const std::string& url, const Options& options, ExitStatus* status);

  QL_HANDLE handle() const { return handle_; }
  bool Extended() const { return extended_; }
  const std::string& Url() const { return url_; }
  std::int64_t Length() const;
  std::int32_t Capability() const;
  std::int32_t LastError() const { return QL_GetLastError(handle_); }
  // --timeout as given, 0 for the library's default.
  std::int32_t ReceiveTimeout() const { return receiveTimeout_; }

  // What QL_GetInfo tells of an extended source; empty or 0 on a classic one,
  // which the tool reads through the fourteen functions alone.
  std::string FinalUrl() const;
  std::int32_t Status() const;
  // Which engine runs the source (QL_INFO_ENGINE): with --classic too, since
  // the engine switch may give the original functions the extended one.
  std::int32_t Engine() const;
  std::string Text(std::int32_t what) const;
  std::int64_t Counter(std::int32_t what) const;

  // Prints why a read failed with code (taken before anything else touched
  // the source), adding the status the server last sent and, after a
  // redirect, the URL that sent it.
  ExitStatus FailRead(const std::string& what, std::int32_t code) const;

 private:
  QL_HANDLE handle_ = nullptr;
  bool extended_ = false;
  std::string url_;
  std::int32_t receiveTimeout_ = 0;
};

// The function the library polls before every receive of a read: a Ctrl-C
// (once watched) or a passed -m deadline stops the read with -5.
int32_t QL_CALL StopRequested(void);

// The parameter block for a source of type 0 (HTTP) with these extra headers.
QL_OpenParams HttpParams(const Options& options);

// The extended interface's options for this command line.
QL_OpenOptions OpenOptionsFor(const Options& options, const std::string& url);

// Reports a failed open whose code is in hand.
ExitStatus FailOpen(const std::string& url, std::int32_t code, bool classic);

}  // namespace quillon_cli
