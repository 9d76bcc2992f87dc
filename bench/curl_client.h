// libcurl doing Quillon's jobs: one easy handle per client, either forced
// onto a fresh HTTP/1.0 connection for every request (Quillon's own
// protocol) or reusing an HTTP/1.1 keep-alive connection, for reference.
#pragma once

#include <cstdint>
#include <string>

#include "counters.h"
#include "plain_socket.h"

typedef void CURL;

namespace bench::curl {

class Client {
 public:
  // caFile: a PEM of certificates to trust for https (CURLOPT_CAINFO).
  explicit Client(bool keepAlive, const std::string& caFile = std::string());
  ~Client();
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  bool ok() const { return easy_ != nullptr; }
  // Running totals over every transfer of this handle, from CURLINFO:
  // requests (one per transfer and redirect), connections it made
  // (CURLINFO_NUM_CONNECTS) and body bytes (CURLINFO_SIZE_DOWNLOAD_T).
  const Counters& totals() const { return totals_; }

  // HEAD, then GET bytes=0-0: what Quillon's open learns.
  bool Open(const std::string& url, std::int64_t* length, bool* seekable);
  // GET of [offset, offset + length), copied into buffer by the write callback.
  bool ReadBlock(const std::string& url, std::uint64_t offset, char* buffer, std::uint32_t length);
  // GET of the whole resource, copied into buffer and handed on in blocks.
  bool Stream(const std::string& url, std::uint64_t length, char* buffer, std::uint32_t block,
              const sock::BlockSink& sink);
  // GET written to the file by libcurl's own fwrite callback.
  bool Download(const std::string& url, const std::string& file);

 private:
  bool Perform(const std::string& url, long wantedStatus);

  CURL* easy_;
  Counters totals_ = ZeroCounters();
};

// Once per process, before any client.
bool GlobalInit();

}  // namespace bench::curl
