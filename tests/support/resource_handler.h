// The test server's resource mode: a well-behaved range-capable HTTP/1.0
// server for one resource, with knobs for the misbehaviour tests need.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "support/resource.h"
#include "support/script.h"

namespace ql::test {

struct ResourceOptions {
  enum class Cut { kClose, kReset, kStall };

  // Answer a Range request with 206 and exactly those bytes; false: 200 and the whole body.
  bool ranges = true;
  // Send Content-Length in every answer.
  bool contentLength = true;
  // Nonzero: answer every request with this status and an empty body.
  int status = 0;
  // Wait this long before answering each request.
  int delayMilliseconds = 0;
  // The GET (counting from 1, the library's range probe included) whose body
  // is cut after cutAfterBytes bytes, by a close, a reset or a stall (silence
  // until the client goes away). 0: no GET is cut.
  int cutGet = 0;
  std::int64_t cutAfterBytes = 0;
  Cut cut = Cut::kClose;
  // Header lines added to every answer, each ending in CR LF.
  std::string extraHeaders;
  // Empty: the resource is at every path; otherwise other paths get 404.
  std::string path;
};

std::function<Script(const std::string& request, int connection)> MakeResourceHandler(
    std::shared_ptr<const Resource> resource, ResourceOptions options);

}  // namespace ql::test
