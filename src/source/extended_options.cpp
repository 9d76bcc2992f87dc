#include "source/extended_options.h"

#include <cstddef>
#include <cstring>

namespace ql::source {
namespace {

// The field at offset with its size, when the host's structure holds all of
// it; a field that size covers only in part is one the host never wrote.
template <typename Field>
bool ReadField(const QL_OpenOptions* options, std::size_t offset, Field& out) {
  if (options->size < offset + sizeof(Field)) return false;
  std::memcpy(&out, reinterpret_cast<const char*>(options) + offset, sizeof(Field));
  return true;
}

}  // namespace

bool ReadExtendedOptions(const QL_OpenOptions* options, ExtendedOptions& out) {
  out = ExtendedOptions();
  if (options == nullptr) return true;
  if (options->size < offsetof(QL_OpenOptions, flags) + sizeof options->flags) return false;
  out.flags = options->flags;
  // Every field is 0 until read, and 0 (or a value that makes no sense)
  // keeps the default.
  std::int32_t connectTimeout = 0;
  std::int32_t receiveTimeout = 0;
  std::int32_t maxRedirects = 0;
  std::int32_t retries = 0;
  std::uint32_t readAheadLimit = 0;
  const char* caFile = nullptr;
  const char* proxy = nullptr;
  ReadField(options, offsetof(QL_OpenOptions, connectTimeout), connectTimeout);
  ReadField(options, offsetof(QL_OpenOptions, receiveTimeout), receiveTimeout);
  ReadField(options, offsetof(QL_OpenOptions, maxRedirects), maxRedirects);
  ReadField(options, offsetof(QL_OpenOptions, retries), retries);
  ReadField(options, offsetof(QL_OpenOptions, readAheadLimit), readAheadLimit);
  ReadField(options, offsetof(QL_OpenOptions, caFile), caFile);
  ReadField(options, offsetof(QL_OpenOptions, proxy), proxy);
  if (connectTimeout > 0) out.connectTimeout = connectTimeout;
  if (receiveTimeout > 0) out.receiveTimeout = receiveTimeout;
  if (maxRedirects > 0) out.maxRedirects = maxRedirects;
  if (retries > 0) out.retries = retries;
  if (readAheadLimit > 0) {
    out.readAheadLimit = readAheadLimit;
    out.readAheadToEnd = false;
  }
  if (caFile != nullptr) out.caFile = caFile;
  if (proxy != nullptr) {
    out.proxyGiven = true;
    out.proxy = proxy;
  }
  return true;
}

}  // namespace ql::source
