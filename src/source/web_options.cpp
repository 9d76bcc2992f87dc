#include "source/web_options.h"

#include <cstddef>
#include <cstring>

namespace ql::source {

bool ReadWebOptions(const QL_OpenOptions* options, WebOptions& out) {
  out = WebOptions();
  if (options == nullptr) return true;
  if (options->size < offsetof(QL_OpenOptions, flags) + sizeof options->flags) return false;
  // Only the bytes the host's structure has are read; the rest stay zero,
  // which is every field's default.
  QL_OpenOptions given;
  std::memset(&given, 0, sizeof given);
  std::memcpy(&given, options, options->size < sizeof given ? options->size : sizeof given);
  out.flags = given.flags;
  if (given.connectTimeout > 0) out.connectTimeout = given.connectTimeout;
  if (given.receiveTimeout > 0) out.receiveTimeout = given.receiveTimeout;
  if (given.maxRedirects > 0) out.maxRedirects = given.maxRedirects;
  if (given.retries > 0) out.retries = given.retries;
  if (given.readAheadLimit > 0) out.readAheadLimit = given.readAheadLimit;
  if (given.caFile != nullptr) out.caFile = given.caFile;
  return true;
}

}  // namespace ql::source
