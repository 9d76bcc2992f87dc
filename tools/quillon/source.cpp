#include "source.h"

#include "console.h"
#include "wide_text.h"

namespace quillon_cli {

Source::~Source() {
  if (handle_ != nullptr) QL_Close(handle_);
}

QL_OpenParams HttpParams(const Options& options) {
  QL_OpenParams params = {0, 0, 0, nullptr};
  if (!options.extraHeaders.empty()) params.extraHeaders = options.extraHeaders.c_str();
  return params;
}

bool Source::Open(const std::string& url, const Options& options, ExitStatus* status) {
  QL_OpenParams params = HttpParams(options);
  console::ClearThreadError();
  handle_ = QL_Open(Utf16FromUtf8(url).data(), &params);
  if (handle_ == nullptr) {
    // Read at once: anything printed first could replace the thread's value.
    std::int32_t code = QL_GetLastError(nullptr);
    *status = FailOpen(url, code);
    return false;
  }
  // Opening always waits the library's default; the timeout governs the reads.
  if (options.timeoutGiven) QL_SetTimeout(handle_, options.timeout);
  return true;
}

std::int64_t Source::Length() const {
  std::int64_t length = 0;
  QL_GetContentLength(handle_, &length);
  return length;
}

std::int32_t Source::Capability() const {
  std::int32_t capability = 0;
  QL_GetCapability(handle_, &capability);
  return capability;
}

ExitStatus FailOpen(const std::string& url, std::int32_t code) {
  // The library leaves no code for a URL it refuses, nor for a server that
  // gives neither a length nor byte ranges: the tool cannot tell them apart.
  if (code == QL_OK)
    return Complain("cannot open " + url +
                        ": not an http:// URL with a numeric IPv4 address, or the server gives neither a "
                        "length nor byte ranges",
                    kExitFailed);
  return Fail("cannot open " + url, code);
}

}  // namespace quillon_cli
