// The test server's resource mode: a well-behaved range-capable HTTP/1.0
// server for one resource, with knobs for the misbehaviour tests need. With
// keepAlive it is an HTTP/1.1 server that serves request after request on a
// connection, with chunked bodies, validators and If-Range as asked.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "support/resource.h"
#include "support/resource_fault.h"
#include "support/script.h"
#include "support/served_request.h"

namespace ql::test {

// The bytes served and the validators that name them.
struct ResourceVersion {
  std::shared_ptr<const Resource> resource;  // null: the same bytes as before
  // Sent as ETag when not empty, quotes included: "\"v1\"", or weak "W/\"v1\"".
  std::string etag;
  // Sent as Last-Modified when not empty, e.g. "Tue, 01 Dec 2026 10:00:00 GMT".
  std::string lastModified;
};

struct ResourceOptions {
  using Cut = BodyCut;
  using Fault = ResourceFault;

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

  // HTTP/1.1 answers, and the connection kept for the next request until
  // the client closes it or sends no whole head within headTimeoutMilliseconds.
  // A request saying "Connection: close", or an HTTP/1.0 one not saying
  // "Connection: keep-alive", has the connection closed after its answer
  // (with "Connection: close"); so has a body framed by neither a length
  // nor chunks, which only the close can end.
  bool keepAlive = false;
  int headTimeoutMilliseconds = 5000;
  // Nonzero: the answer to the Nth request on a connection says
  // "Connection: close" and the connection ends after it.
  int maxRequestsPerConnection = 0;
  // Nonzero: after N answers on a connection the server closes it without a
  // word, as one whose idle timeout passed.
  int closeIdleAfterRequests = 0;

  // Bodies of the resource (200 and 206) in the chunked transfer coding, with
  // no Content-Length; the answers are HTTP/1.1 even without keepAlive.
  bool chunked = false;
  std::int64_t chunkSize = 4096;
  std::string chunkExtension;  // on every chunk-size line, e.g. ";name=value"
  std::string chunkTrailer;    // header lines after the last chunk, each ending in CR LF

  // Validators of the resource as first served. A Range request with
  // If-Range is honoured only when the value is the current strong ETag, or
  // exactly the current Last-Modified; otherwise the answer is 200 with the
  // whole current resource.
  std::string etag;
  std::string lastModified;
  // Ranges served whatever If-Range says, as servers that never judge it do.
  bool ignoresIfRange = false;
  // A date as If-Range never holds (answered 200), as on a server that
  // takes every date it is sent for a weak one.
  bool datesNeverHold = false;
  // 206 answers name no total ("bytes 0-99/*").
  bool hidesTotal = false;
  // Nonzero: from request changeAfterRequests + 1 on (counting every request
  // the server reads, from 1, across connections) the server serves changed.
  int changeAfterRequests = 0;
  ResourceVersion changed;

  // Nonzero: each 206 body at least heldTailFrom long that stops short of
  // the resource's end holds back its last heldTail bytes until the
  // client's next request has begun to arrive, as the answers would on a
  // link whose round trip outlasts them: a client that asks for the next
  // part only once this one is whole waits for those bytes in vain.
  std::int64_t heldTail = 0;
  std::int64_t heldTailFrom = 0;
  // Nonzero: only the answers to requests up to this one (counting from 1)
  // hold their tails.
  int heldTailUpToRequest = 0;

  // Misbehaviour by request number; the first row for a request wins.
  std::vector<Fault> faults;
};

// For SetRequestHandler: request numbers are the server's own.
RequestHandler MakeResourceRequestHandler(std::shared_ptr<const Resource> resource, ResourceOptions options);

// For SetHandler: requests are numbered by the calls the handler receives.
std::function<Script(const std::string& request, int connection)> MakeResourceHandler(
    std::shared_ptr<const Resource> resource, ResourceOptions options);

}  // namespace ql::test
