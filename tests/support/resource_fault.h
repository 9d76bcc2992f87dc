// A scripted misbehaviour of the resource mode, bound to one request: the
// Nth request the server reads (from 1, across all its connections) gets a
// status of the test's choosing, a body cut short, a connection closed after
// the head or reset before any answer, silence, or bytes nobody asked for
// behind a complete answer.
#pragma once

#include <cstdint>
#include <string>

namespace ql::test {

// How a body is cut: a graceful close, a TCP reset once the bytes before the
// cut are delivered, or silence until the client goes away.
enum class BodyCut { kClose, kReset, kStall };

struct ResourceFault {
  enum class Kind { kStatus, kCutBody, kCloseAfterHead, kExtraBytes, kResetBeforeAnswer, kSilent };

  int request = 0;  // the request it fires on, counting from 1
  Kind kind = Kind::kStatus;

  // kStatus: the answer's status, its header lines (each ending in CR LF)
  // and a body sent with its Content-Length; close: the connection ends
  // after it (with "Connection: close") even when it could stay open.
  int status = 503;
  std::string headers;
  std::string body;
  bool close = false;
  // kCutBody: the body stops after this many of its bytes as sent (with
  // chunked framing, of the encoded body), then the connection ends by cut.
  std::int64_t afterBytes = 0;
  BodyCut cut = BodyCut::kClose;
  // kExtraBytes: sent right after the complete answer, as if answering a
  // request the client has not sent yet.
  std::string bytes;

  static ResourceFault Status(int request, int status, std::string headers = "", std::string body = "");
  static ResourceFault CutBody(int request, std::int64_t afterBytes, BodyCut cut = BodyCut::kClose);
  static ResourceFault CloseAfterHead(int request);
  static ResourceFault ExtraBytes(int request, std::string bytes);
  static ResourceFault ResetBeforeAnswer(int request);
  // Reads the request and never answers, until the client goes away.
  static ResourceFault Silent(int request);
};

}  // namespace ql::test
