// What the test server does on one connection: read the request head (unless
// told not to), then a list of steps. Built fluently:
//   Script().Send("HTTP/1.0 200 OK\r\nContent-Length: 10\r\n\r\n").Close()
// A script that ends without Close, Reset or Silent closes gracefully. Several
// requests on one connection:
//   Script().Send(answer1).ReadRequest().Send(answer2).Close()
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "support/resource.h"

namespace ql::test {

// How Script::SendChunked frames a body.
struct ChunkedFraming {
  std::int64_t chunkSize = 4096;
  // Appended to every chunk-size line, e.g. ";name=value".
  std::string extension;
  // Header lines after the last chunk, each ending in CR LF.
  std::string trailer;
  // Stop after this many bytes of the encoded body (-1: send it all).
  std::int64_t cutAfterBytes = -1;
};

class Script {
 public:
  enum class StepKind {
    kSend,
    kSendSlowly,
    kSendResource,
    kSendChunked,
    kSleep,
    kWaitUntilDelivered,
    kWaitUntilRead,
    kWaitForClientBytes,
    kClose,
    kReset,
    kSilent,
    kReadRequest,
    kServeNextRequest
  };

  using Chunking = ChunkedFraming;

  struct Step {
    StepKind kind = StepKind::kSend;
    std::string bytes;
    int milliseconds = 0;  // delay per byte, sleep length, or silence length (-1: until stopped)
    std::shared_ptr<const Resource> resource;
    std::int64_t offset = 0;
    std::int64_t length = 0;
    Chunking chunking;
  };

  Script& Send(std::string bytes);
  // One byte per send, with a pause before each byte after the first.
  Script& SendSlowly(std::string bytes, int delayMilliseconds);
  // Streams length bytes of the resource from offset, without holding them in memory.
  Script& SendResource(std::shared_ptr<const Resource> resource, std::int64_t offset, std::int64_t length);
  // As SendResource, in the chunked transfer coding: size lines in lower-case
  // hexadecimal, the last chunk and the trailer, unless cut before.
  Script& SendChunked(std::shared_ptr<const Resource> resource, std::int64_t offset, std::int64_t length,
                      Chunking chunking = Chunking());
  Script& Sleep(int milliseconds);
  // Waits until the client has acknowledged every byte sent so far (or has
  // gone, or ten seconds pass): put before Reset() when those bytes must
  // arrive, as a reset discards what the sender still holds.
  Script& WaitUntilDelivered();
  // As WaitUntilDelivered, and then until the client program has read those
  // bytes too: put before a reset the client must meet while it waits for
  // more. Wine loses a reset that comes while its client is between being
  // told its bytes are there and reading them, and reports an end of stream.
  Script& WaitUntilRead();
  // Waits until the client has sent more (the start of its next request),
  // at most ten seconds; what it sent stays for the next ReadRequest.
  Script& WaitForClientBytes();
  // Graceful end: FIN after everything sent; what the client sent is drained
  // first so the close never turns into a reset.
  Script& Close();
  // Abortive end: SO_LINGER {on, 0} then close, so the client sees a TCP reset.
  Script& Reset();
  // Sends nothing more until the server stops or the client goes away.
  Script& Silent();
  // As Silent, but for at most the given time; the steps after it then run.
  Script& SilentFor(int milliseconds);
  // Reads the next request head on the same connection, recorded as the
  // first was and within the script's head timeout; the steps after it run
  // once the head is complete. If the client closes, or the timeout passes
  // before the blank line, the rest of the script is skipped and the
  // connection closed.
  Script& ReadRequest();
  // As ReadRequest, then the server's handler answers that request with a
  // script of its own (how the resource mode keeps a connection alive).
  // Ends this script: steps after it never run.
  Script& ServeNextRequest();

  // Accept the connection but never read from it; pair with Silent() for a
  // server that takes the connection and then ignores it.
  Script& WithoutReading();
  // How long the server waits for the request head before acting anyway.
  Script& HeadTimeout(int milliseconds);

  // A server that accepts and then neither reads nor answers.
  static Script Unresponsive();
  // A complete answer: status line, the given header lines, Content-Length, body, close.
  static Script Respond(int status, const std::string& body, const std::string& headers = "");

  const std::vector<Step>& Steps() const { return steps_; }
  bool ReadsRequest() const { return readsRequest_; }
  int HeadTimeoutMilliseconds() const { return headTimeout_; }

 private:
  Script& Add(Step step);

  std::vector<Step> steps_;
  bool readsRequest_ = true;
  int headTimeout_ = 5000;
};

}  // namespace ql::test
