#include "verbose.h"

#include <cstdio>

#include "deadline.h"
#include "text.h"

// Defined by headers that know proxies and TLS details; the library answers
// -4 for a fact it does not report, and the line is left out.
#ifndef QL_INFO_TLS
#define QL_INFO_TLS 11
#endif

namespace quillon_cli::verbose {

void Line(const Options& options, const std::string& text) {
  if (options.verbose) std::fprintf(stderr, "* %s\n", text.c_str());
}

void Opening(const Options& options, const std::string& url) {
  if (!options.verbose) return;
  if (options.classic) {
    Line(options, "opening " + Quoted(url) + " with QL_Open: HEAD, then a GET of byte 0");
    return;
  }
  auto ms = [](std::int32_t value, const char* fallback) {
    return value > 0 ? std::to_string(value) + " ms" : std::string(fallback);
  };
  std::string redirects = options.maxRedirects == 0  ? "no redirects"
                          : options.maxRedirects > 0 ? "up to " + std::to_string(options.maxRedirects) + " redirects"
                                                     : "up to 5 redirects";
  std::string retries = options.retries < 0 ? "2 retries" : std::to_string(options.retries) + " retries";
  Line(options, "opening " + Quoted(url) + " with QL_OpenEx: " + redirects + ", " + retries + ", connect timeout " +
                    ms(options.connectTimeout, "10000 ms") + ", receive timeout " + ms(options.timeout, "2500 ms"));
  if (deadline::Set())
    Line(options,
         "-m: every connect and receive waits at most what is left of the " + std::to_string(options.maxTime) + " ms");
}

void Opened(const Options& options, const Source& source) {
  if (!options.verbose) return;
  std::int32_t capability = source.Capability();
  std::string length = (capability & QL_CAP_LENGTH) ? std::to_string(source.Length()) + " bytes" : "unknown";
  Line(options, "length " + length + ", " + ((capability & QL_CAP_SEEK) ? "seekable" : "not seekable"));
  Line(options, std::string("engine: ") + (source.Engine() == 2 ? "extended" : "classic"));
  if (!source.Extended()) {
    Line(options, "QL_Open reports no status, headers or counters");
    return;
  }
  std::string final = source.FinalUrl();
  Line(options, "status " + std::to_string(source.Status()) + " from " + Quoted(final));
  const std::string proxy = source.Text(QL_INFO_PROXY);
  Line(options, proxy.empty() ? std::string("no proxy") : "through the proxy " + Printable(proxy));
  if (final != WithoutUserInfo(source.Url()))
    Line(options, "redirected from " + Quoted(source.Url()) + " to " + Quoted(final));
  // The server's texts, escaped: none of them reaches the terminal as a command.
  const struct {
    std::int32_t what;
    const char* name;
  } kTexts[] = {{QL_INFO_CONTENT_TYPE, "Content-Type"},
                {QL_INFO_ETAG, "ETag"},
                {QL_INFO_LAST_MODIFIED, "Last-Modified"},
                {QL_INFO_TLS, "TLS"}};
  for (const auto& text : kTexts) {
    std::string value = source.Text(text.what);
    if (!value.empty()) Line(options, std::string(text.name) + ": " + Printable(value));
  }
}

namespace {

std::string Counted(std::int64_t n, const char* thing) { return std::to_string(n) + " " + thing + (n == 1 ? "" : "s"); }

}  // namespace

void Totals(const Options& options, const Source& source, const std::string& whose) {
  if (!options.verbose || !source.Extended()) return;
  Line(options, whose + Counted(source.Counter(QL_INFO_REQUESTS), "request") + " on " +
                    Counted(source.Counter(QL_INFO_CONNECTIONS), "connection") + ", " +
                    Counted(source.Counter(QL_INFO_BYTES), "body byte") + " received");
}

}  // namespace quillon_cli::verbose
