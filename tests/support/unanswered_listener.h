// A loopback address and port where a connect is never answered: a listener
// that never accepts, with its backlog filled by connections of its own. The
// kernel then drops every further SYN (Linux, and so wine), so a connect
// there stays under way until the connecting side gives up.
#pragma once

#include <string>
#include <vector>

#include "platform/platform.h"

namespace ql::test {

class UnansweredListener {
 public:
  // address: a dotted loopback address other than the servers'; port 0 picks one.
  UnansweredListener(const std::string& address, int port);
  ~UnansweredListener();
  UnansweredListener(const UnansweredListener&) = delete;
  UnansweredListener& operator=(const UnansweredListener&) = delete;

  int Port() const { return port_; }
  // False (and the current test failed) when the backlog could not be seen full.
  bool Ready() const { return ready_; }

 private:
  platform::SocketHandle listener_ = platform::kInvalidSocket;
  std::vector<platform::SocketHandle> fillers_;
  int port_ = 0;
  bool ready_ = false;
};

}  // namespace ql::test
