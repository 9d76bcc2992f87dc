// What every job needs to know: the server, the files it serves, where
// downloads go, and how many samples to take.
#pragma once

#include <chrono>
#include <string>

#include "reference_file.h"

namespace bench {

struct Context {
  int port = 0;
  // nginx's TLS listener (0: none) and the PEM of the test CA that signed
  // its certificate, which both Quillon and libcurl are told to trust.
  int tlsPort = 0;
  std::string caFile;
  std::string root;
  std::string work;
  bool quick = false;
  // Timed samples are compared with the file after the clock stops; the
  // profile command turns that off so profiles show the transfer alone.
  bool verify = true;
  const Reference* file4K = nullptr;
  const Reference* file1M = nullptr;
  const Reference* fileLarge = nullptr;
  const Reference* fileRandom = nullptr;
  std::chrono::steady_clock::time_point deadline;

  std::string Url(const std::string& pathAndQuery) const {
    return "http://127.0.0.1:" + std::to_string(port) + "/" + pathAndQuery;
  }
  std::string TlsUrl(const std::string& pathAndQuery) const {
    return "https://127.0.0.1:" + std::to_string(tlsPort) + "/" + pathAndQuery;
  }
  std::string Path(const std::string& name) const { return "/" + name; }
  // What serve.sh configures beside the files: nginx's stub_status page,
  // and a `return 302` to the 1 MiB file.
  static constexpr const char* kStatusPath = "/nginx-status";
  static constexpr const char* kRedirectPath = "/redirect/1m.bin";
  std::string WorkFile(const std::string& name) const { return work + "/" + name; }
};

}  // namespace bench
