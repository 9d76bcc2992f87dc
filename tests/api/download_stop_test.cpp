// A download stops when its host says so at any moment: while it connects,
// while a receive waits, while a TLS handshake waits. The progress function
// is asked during those waits, not only between receives, so a host that
// answers nonzero there gets -5 long before any timeout would end the wait.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "api/ex_host.h"
#include "platform/platform.h"
#include "support/temp_dir.h"
#include "support/unanswered_listener.h"

namespace ql::test {
namespace {

namespace pf = ql::platform;
using Clock = std::chrono::steady_clock;

// A listener that never accepts: the kernel completes connects to it and
// takes what they send, and nothing ever answers.
class SilentListener {
 public:
  SilentListener() {
    pf::SocketAddressV4 at{};
    at.family = pf::kAfInet;
    at.address = pf::InetAddr("127.0.0.1");
    int length = sizeof at;
    handle_ = pf::SocketOpen(pf::kAfInet, pf::kSockStream, 0);
    if (handle_ == pf::kInvalidSocket || pf::SocketBind(handle_, &at, sizeof at) != 0 ||
        pf::SocketGetName(handle_, &at, &length) != 0 || pf::SocketListen(handle_, 16) != 0) {
      ADD_FAILURE() << "cannot listen: " << pf::SocketError();
      return;
    }
    port_ = pf::NetToHostShort(at.port);
  }
  ~SilentListener() {
    if (handle_ != pf::kInvalidSocket) pf::SocketClose(handle_);
  }
  int Port() const { return port_; }

 private:
  pf::SocketHandle handle_ = pf::kInvalidSocket;
  int port_ = 0;
};

// Answers 0 until the download has run for a while, then asks it to stop.
struct StopLater {
  Clock::time_point started = Clock::now();
  int calls = 0;
  int callsAfterStop = 0;
  bool stopping = false;
};

std::int32_t QL_CALL AskToStopLater(std::int64_t, std::int64_t, void* context) {
  auto* stop = static_cast<StopLater*>(context);
  ++stop->calls;
  if (stop->stopping) ++stop->callsAfterStop;
  stop->stopping = Clock::now() - stop->started >= std::chrono::milliseconds(300);
  return stop->stopping ? 1 : 0;
}

TEST(DownloadStop, TheHostStopsADownloadWhileItWaits) {
  UnansweredListener unanswered("127.0.0.2", 0);
  ASSERT_TRUE(unanswered.Ready());
  SilentListener silent;
  const std::string port = std::to_string(silent.Port());
  struct {
    const char* name;
    std::string url;
  } cases[] = {
      {"WhileConnecting", "http://127.0.0.2:" + std::to_string(unanswered.Port()) + "/f"},
      {"WhileAReceiveWaits", "http://127.0.0.1:" + port + "/f"},
      {"WhileTheTlsHandshakeWaits", "https://127.0.0.1:" + port + "/f"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string file = dir.File("out.bin");
    ASSERT_TRUE(WriteFile(file, "old"));
    // Every timeout far beyond the time the test allows, so only the stop
    // can end the download in time.
    QL_OpenOptions options = Options(QL_OPEN_NO_RETRIES);
    options.connectTimeout = 8000;
    options.receiveTimeout = 8000;
    QL_OpenParams params = Params();
    StopLater stop;
    std::int32_t result =
        QL_DownloadFileEx(&params, Wide(c.url).data(), Wide(file).data(), &options, AskToStopLater, &stop);
    EXPECT_EQ(0, result);
    EXPECT_EQ(QL_ERR_CANCELLED, QL_GetLastError(nullptr));
    EXPECT_LT(Clock::now() - stop.started, std::chrono::seconds(4));
    EXPECT_EQ(0, stop.callsAfterStop);
    EXPECT_EQ("old", ReadFile(file));
    EXPECT_EQ(1, std::distance(std::filesystem::directory_iterator(std::filesystem::u8path(dir.Path())),
                               std::filesystem::directory_iterator()))
        << "the temporary file is gone";
  }
}

}  // namespace
}  // namespace ql::test
