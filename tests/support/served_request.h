// One request head the test server read, with where it stands among the
// others: which connection it came on, and its place on that connection and
// on the whole server.
#pragma once

#include <functional>
#include <string>

#include "support/script.h"

namespace ql::test {

struct ServedRequest {
  std::string bytes;   // the head as received, up to and with its blank line
  int connection = 0;  // the connection's number, 0 for the first accepted
  // 1 for the first request read on that connection.
  int onConnection = 0;
  // 1 for the first request the server read, counted across connections and
  // never reset. Both are 0 for a connection that ended before sending a byte.
  int number = 0;
};

// Answers one request with a script; runs on the connection's thread, so it
// must be safe to call concurrently.
using RequestHandler = std::function<Script(const ServedRequest& request)>;

}  // namespace ql::test
