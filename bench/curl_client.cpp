/*
 * Runs one libcurl easy handle through the transfers the benchmark compares: a probe, a ranged
 * block, a whole stream and a download to a file. Options on an easy handle persist between
 * transfers, so the public methods first set the method, range and write callback they depend on
 * and then call Perform. Perform runs the transfer, adds its cost to the running totals and
 * accepts one exact status. The write callbacks fill a target on the caller's stack, which
 * outlives the synchronous curl_easy_perform.
 */
#include "curl_client.h"

#include <curl/curl.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace bench::curl {
namespace {

// libcurl at its best for bulk transfers: the same 64 KiB Quillon's
// download uses, instead of the 16 KiB default.
constexpr long kBufferSize = 65536;

// Claims the whole chunk as written, since libcurl fails a transfer whose callback returns a
// different count. It ignores its user pointer, so a stale WRITEDATA does no harm.
std::size_t Discard(char*, std::size_t size, std::size_t count, void*) { return size * count; }

struct BlockTarget {
  char* buffer;
  std::size_t capacity;
  std::size_t got;
};

// libcurl may deliver a body in several chunks, so they are appended at got, which stays at or
// below capacity and keeps the subtraction from wrapping.
std::size_t IntoBlock(char* data, std::size_t size, std::size_t count, void* user) {
  auto* t = static_cast<BlockTarget*>(user);
  std::size_t n = size * count;
  if (n > t->capacity - t->got) return 0;  // more than asked for: fail the transfer
  std::memcpy(t->buffer + t->got, data, n);
  t->got += n;
  return n;
}

// A host reading fixed blocks from libcurl's push callback: fill the block,
// hand it on, start the next.
struct StreamTarget {
  char* buffer;
  std::uint32_t block;
  std::uint32_t fill;
  std::uint64_t done;
  std::uint64_t length;
  const sock::BlockSink* sink;
  bool failed;
};

std::size_t IntoStream(char* data, std::size_t size, std::size_t count, void* user) {
  auto* t = static_cast<StreamTarget*>(user);
  std::size_t n = size * count;
  for (std::size_t used = 0; used < n;) {
    std::size_t take = std::min<std::size_t>(n - used, t->block - t->fill);
    std::memcpy(t->buffer + t->fill, data + used, take);
    used += take;
    t->fill += static_cast<std::uint32_t>(take);
    // A block goes out when full, or short when it ends the resource: length 10 in blocks of 4
    // hands on 4, 4 and 2 bytes.
    if (t->fill == t->block || t->done + t->fill == t->length) {
      if (*t->sink && !(*t->sink)(t->buffer, t->fill, t->done)) {
        t->failed = true;
        return 0;
      }
      t->done += t->fill;
      t->fill = 0;
    }
  }
  return n;
}

}  // namespace

bool GlobalInit() { return curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK; }

Client::Client(bool keepAlive, const std::string& caFile) : easy_(curl_easy_init()) {
  if (easy_ == nullptr) return;
  if (!caFile.empty()) curl_easy_setopt(easy_, CURLOPT_CAINFO, caFile.c_str());
  curl_easy_setopt(easy_, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy_, CURLOPT_PROXY, "");  // never a proxy from the environment
  curl_easy_setopt(easy_, CURLOPT_CONNECTTIMEOUT_MS, 2500L);
  curl_easy_setopt(easy_, CURLOPT_TIMEOUT, 120L);
  curl_easy_setopt(easy_, CURLOPT_BUFFERSIZE, kBufferSize);
  if (keepAlive) {
    curl_easy_setopt(easy_, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  } else {
    // FRESH_CONNECT stops the transfer from taking a cached connection and FORBID_REUSE closes its
    // own afterwards; together they give a new connection per request.
    curl_easy_setopt(easy_, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_0));
    curl_easy_setopt(easy_, CURLOPT_FRESH_CONNECT, 1L);
    curl_easy_setopt(easy_, CURLOPT_FORBID_REUSE, 1L);
  }
}

Client::~Client() {
  if (easy_ != nullptr) curl_easy_cleanup(easy_);
}

bool Client::Perform(const std::string& url, long wantedStatus) {
  curl_easy_setopt(easy_, CURLOPT_URL, url.c_str());
  CURLcode result = curl_easy_perform(easy_);
  long redirects = 0, connects = 0;
  curl_off_t bytes = 0;
  curl_easy_getinfo(easy_, CURLINFO_REDIRECT_COUNT, &redirects);
  curl_easy_getinfo(easy_, CURLINFO_NUM_CONNECTS, &connects);
  curl_easy_getinfo(easy_, CURLINFO_SIZE_DOWNLOAD_T, &bytes);
  // Counted before the result is judged, so a failed transfer's cost is in the totals too.
  totals_.requests += 1 + redirects;
  totals_.connections += connects;
  totals_.bytes += bytes;
  if (result != CURLE_OK) return false;
  long status = 0;
  curl_easy_getinfo(easy_, CURLINFO_RESPONSE_CODE, &status);
  // An HTTP error status still ends in CURLE_OK here, so the status needs its own test.
  return status == wantedStatus;
}

bool Client::Open(const std::string& url, std::int64_t* length, bool* seekable) {
  curl_easy_setopt(easy_, CURLOPT_NOBODY, 1L);
  curl_easy_setopt(easy_, CURLOPT_RANGE, nullptr);
  curl_easy_setopt(easy_, CURLOPT_WRITEFUNCTION, &Discard);
  if (!Perform(url, 200)) return false;
  curl_off_t size = -1;
  curl_easy_getinfo(easy_, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &size);
  *length = size;
  // Setting HTTPGET also clears the NOBODY left by the HEAD request; the one-byte range then gets
  // 206 from a server that honours ranges.
  curl_easy_setopt(easy_, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(easy_, CURLOPT_RANGE, "0-0");
  char byte;
  BlockTarget target{&byte, 1, 0};
  curl_easy_setopt(easy_, CURLOPT_WRITEFUNCTION, &IntoBlock);
  curl_easy_setopt(easy_, CURLOPT_WRITEDATA, &target);
  *seekable = Perform(url, 206) && target.got == 1;
  return *length >= 0;
}

bool Client::ReadBlock(const std::string& url, std::uint64_t offset, char* buffer, std::uint32_t length) {
  char range[64];
  // Both ends of an HTTP range are inclusive: offset 8192 and length 4096 give 8192-12287. length
  // must be at least 1.
  std::snprintf(range, sizeof range, "%llu-%llu", static_cast<unsigned long long>(offset),
                static_cast<unsigned long long>(offset + length - 1));
  BlockTarget target{buffer, length, 0};
  curl_easy_setopt(easy_, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(easy_, CURLOPT_RANGE, range);
  curl_easy_setopt(easy_, CURLOPT_WRITEFUNCTION, &IntoBlock);
  curl_easy_setopt(easy_, CURLOPT_WRITEDATA, &target);
  return Perform(url, 206) && target.got == length;
}

bool Client::Stream(const std::string& url, std::uint64_t length, char* buffer, std::uint32_t block,
                    const sock::BlockSink& sink) {
  StreamTarget target{buffer, block, 0, 0, length, &sink, false};
  curl_easy_setopt(easy_, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(easy_, CURLOPT_RANGE, nullptr);
  curl_easy_setopt(easy_, CURLOPT_WRITEFUNCTION, &IntoStream);
  curl_easy_setopt(easy_, CURLOPT_WRITEDATA, &target);
  return Perform(url, 200) && !target.failed && target.done == length;
}

bool Client::Download(const std::string& url, const std::string& file) {
  std::FILE* f = std::fopen(file.c_str(), "wb");
  if (f == nullptr) return false;
  curl_easy_setopt(easy_, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(easy_, CURLOPT_RANGE, nullptr);
  curl_easy_setopt(easy_, CURLOPT_WRITEFUNCTION, nullptr);  // libcurl's fwrite
  curl_easy_setopt(easy_, CURLOPT_WRITEDATA, f);
  bool ok = Perform(url, 200);
  // fclose comes first so the file is closed after a failed transfer too, and its result counts
  // because buffered bytes may be written only there.
  return std::fclose(f) == 0 && ok;
}

}  // namespace bench::curl
