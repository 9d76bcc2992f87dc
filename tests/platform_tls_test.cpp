// The TLS client session over a socket transport: verified handshakes with
// nginx by name and by address, HTTP/1.1 exchanges on them, every reason a
// certificate is refused, how the stream ends (close_notify or a bare
// close), and transport errors that must come back unchanged.
#include <gtest/gtest.h>

#include <cstdlib>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "net/event_socket.h"
#include "platform/fault_injection.h"
#include "platform/platform.h"
#include "platform/tls.h"
#include "support/loopback_client.h"
#include "support/net_call_watch.h"
#include "support/net_sockets.h"
#include "support/nginx_tls_suite.h"
#include "support/resource.h"
#include "support/same_bytes.h"
#include "support/temp_dir.h"

namespace ql::test {
namespace {

using platform::kTlsFailed;
using platform::kTlsTruncated;
using platform::TlsSession;

// Bytes in several records of the largest size, and a tail that fills none.
constexpr std::size_t kFileLength = 3 * 16384 + 1234;
// Far beyond a handshake on a loaded machine under sanitizers; only a fault
// waits this long.
constexpr std::int32_t kGenerousTimeout = 20000;

class SocketTransport final : public platform::TlsTransport {
 public:
  explicit SocketTransport(net::TcpSocket& socket) : socket_(socket) {}
  int Send(const void* data, int length) override { return socket_.Send(data, length, 0); }
  int Recv(void* buffer, int length) override { return socket_.Recv(buffer, length, 0); }

 private:
  net::TcpSocket& socket_;
};

// A socket, its transport and a session over it, shared with any thread
// that may outlive the test.
struct Connection {
  net::EventSocket socket;
  SocketTransport transport{socket};
  std::unique_ptr<TlsSession> session = platform::NewTlsSession(transport);
  int connectResult = -1;

  explicit Connection(int port, std::int32_t receiveTimeout = kGenerousTimeout) {
    if (socket.Create(platform::kSockStream) != 0) return;
    socket.SetReceiveTimeout(receiveTimeout);
    connectResult = socket.ConnectV4(platform::InetAddr("127.0.0.1"), port);
  }
  bool Ready() const { return connectResult == 0 && session != nullptr; }
};

struct Outcome {
  int result;
  int error;
};

bool SendAll(TlsSession& session, const std::string& bytes) {
  return session.Send(bytes.data(), static_cast<int>(bytes.size())) == static_cast<int>(bytes.size());
}

// Receives in small pieces, so that records are handed over in parts: the
// bytes, and the result (0 or -1) with the error of the receive that ended.
struct Drained {
  std::string bytes;
  Outcome end{0, 0};
};

Drained ReceiveToEnd(TlsSession& session) {
  Drained drained;
  char piece[1000];
  for (;;) {
    int n = session.Recv(piece, sizeof piece);
    if (n <= 0) {
      drained.end = Outcome{n, n < 0 ? platform::SocketError() : 0};
      return drained;
    }
    if (n > static_cast<int>(sizeof piece)) {
      ADD_FAILURE() << "Recv gave " << n << " bytes for a buffer of " << sizeof piece;
      return drained;
    }
    drained.bytes.append(piece, static_cast<std::size_t>(n));
  }
}

// One response on a connection kept alive: read up to its head's end, then
// exactly its Content-Length more.
std::string ReceiveResponse(TlsSession& session) {
  std::string bytes;
  std::size_t wanted = std::string::npos;
  char piece[700];
  while (wanted == std::string::npos || bytes.size() < wanted) {
    int want = static_cast<int>(sizeof piece);
    if (wanted != std::string::npos) want = static_cast<int>(std::min(sizeof piece, wanted - bytes.size()));
    int n = session.Recv(piece, want);
    if (n <= 0) return bytes + "<ended " + std::to_string(n) + " / " + std::to_string(platform::SocketError()) + ">";
    bytes.append(piece, static_cast<std::size_t>(n));
    std::size_t headEnd = bytes.find("\r\n\r\n");
    if (wanted == std::string::npos && headEnd != std::string::npos) {
      Answer answer = ParseAnswer(bytes);
      wanted = headEnd + 4 + static_cast<std::size_t>(std::atoll(answer.head.Header("content-length").c_str()));
    }
  }
  return bytes;
}

std::string Get(const std::string& path, const std::string& host, bool close) {
  return "GET " + path + " HTTP/1.1\r\nHost: " + host + "\r\n" + (close ? "Connection: close\r\n" : "") + "\r\n";
}

class TlsOnNginx : public NginxTlsSuite {
 protected:
  void SetUp() override { Serve("tls-", PatternBytes(0, kFileLength)); }
  // Another certificate of the run, beside the CA's file.
  std::string CertificateFile(const std::string& file) const {
    const std::string& ca = server_->CaFile();
    return ca.substr(0, ca.size() - std::string("ca.pem").size()) + file;
  }
};

// Two requests on one connection, the first kept alive and the second
// closing it: the bodies arrive whole, in pieces smaller than a record, and
// the end is the server's close_notify, a clean 0.
TEST_F(TlsOnNginx, VerifiedHandshakeByNameOrAddressCarriesKeepAliveRequestsToACleanClose) {
  const std::string expected = PatternBytes(0, kFileLength);
  for (TlsEndpoint endpoint : {TlsEndpoint::kTrusted, TlsEndpoint::kTrustedTls12}) {
    for (const char* host : {"localhost", "127.0.0.1"}) {
      SCOPED_TRACE(std::string(TlsEndpointName(endpoint)) + " as " + host);
      Connection c(Port(endpoint));
      ASSERT_TRUE(c.Ready()) << "connect " << c.connectResult << " / " << platform::SocketError();
      ASSERT_EQ(0, c.session->Handshake(host, CaFile())) << platform::SocketError() << "\n" << Log();

      ASSERT_TRUE(SendAll(*c.session, Get(name(), host, false)));
      Answer first = ParseAnswer(ReceiveResponse(*c.session));
      EXPECT_EQ(200, first.status);
      EXPECT_TRUE(SameBytes(first.body, expected));

      ASSERT_TRUE(SendAll(*c.session, Get(name(), host, true)));
      Drained rest = ReceiveToEnd(*c.session);
      EXPECT_EQ(0, rest.end.result) << "error " << rest.end.error;
      Answer second = ParseAnswer(rest.bytes);
      EXPECT_EQ(200, second.status);
      EXPECT_TRUE(SameBytes(second.body, expected));
      char byte;
      EXPECT_EQ(0, c.session->Recv(&byte, 1)) << "the end did not stay an end";
    }
  }
}

// The caFile may be a bundle: the CA that matters need not be its first
// certificate, and text between certificates is skipped.
TEST_F(TlsOnNginx, CaFileMayHoldSeveralCertificates) {
  TempDir dir("quillon-tls-bundle");
  const std::string bundle = dir.File("bundle.pem");
  ASSERT_TRUE(WriteFile(bundle, "an unrelated certificate first\n" + ReadFile(CertificateFile("self-signed.pem")) +
                                    "then the test CA\n" + ReadFile(CaFile())));
  Connection c(Port(TlsEndpoint::kTrusted));
  ASSERT_TRUE(c.Ready());
  EXPECT_EQ(0, c.session->Handshake("localhost", bundle.c_str())) << platform::SocketError();
}

TEST_F(TlsOnNginx, RefusedCertificatesAndUnusableCaFilesFailTheHandshake) {
  TempDir dir("quillon-tls-ca");
  const std::string notPem = dir.File("not-pem.txt");
  ASSERT_TRUE(WriteFile(notPem, "no certificate in here\n"));
  const std::string missing = dir.File("missing.pem");
  const std::string ca = CaFile();
  struct Case {
    const char* what;
    TlsEndpoint endpoint;
    const char* host;
    const char* caFile;
  } cases[] = {
      {"self-signed, not from the CA", TlsEndpoint::kSelfSigned, "localhost", ca.c_str()},
      {"expired", TlsEndpoint::kExpired, "localhost", ca.c_str()},
      {"expired, by address", TlsEndpoint::kExpired, "127.0.0.1", ca.c_str()},
      {"another name", TlsEndpoint::kOtherName, "localhost", ca.c_str()},
      {"another name, by address", TlsEndpoint::kOtherName, "127.0.0.1", ca.c_str()},
      {"an address the certificate lacks", TlsEndpoint::kTrusted, "127.0.0.2", ca.c_str()},
      {"a name the certificate lacks", TlsEndpoint::kTrusted, "other.invalid", ca.c_str()},
      {"the system's roots alone", TlsEndpoint::kTrusted, "localhost", nullptr},
      {"a caFile that does not exist", TlsEndpoint::kTrusted, "localhost", missing.c_str()},
      {"a caFile without a certificate", TlsEndpoint::kTrusted, "localhost", notPem.c_str()},
      {"a caFile that is a folder", TlsEndpoint::kTrusted, "localhost", dir.Path().c_str()},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    Connection c(Port(k.endpoint));
    ASSERT_TRUE(c.Ready());
    platform::SetThreadError(0);
    EXPECT_EQ(kTlsFailed, c.session->Handshake(k.host, k.caFile));
    EXPECT_EQ(kTlsFailed, platform::SocketError());
    // A failed session stays failed.
    char byte;
    EXPECT_EQ(-1, c.session->Recv(&byte, 1));
    EXPECT_EQ(kTlsFailed, platform::SocketError());
  }
}

TEST_F(TlsOnNginx, ReceiveTimeoutAfterTheHandshakeIsTheTransports) {
  Connection c(Port(TlsEndpoint::kTrusted));
  ASSERT_TRUE(c.Ready());
  ASSERT_EQ(0, c.session->Handshake("localhost", CaFile())) << platform::SocketError();
  // Nothing was asked, so after its session tickets the server stays silent.
  ASSERT_EQ(0, c.socket.SetReceiveTimeout(300));
  char byte;
  EXPECT_EQ(-1, c.session->Recv(&byte, 1));
  EXPECT_EQ(platform::kWsaEtimedout, platform::SocketError());
}

// Forwards one connection to a TLS 1.2 server and its answers back, leaving
// out every alert record of the server's (its close_notify among them), and
// passes the server's close on as a bare TCP close. TLS 1.2 records show
// their type even once encrypted.
struct AlertDroppingProxy {
  LoopbackListener listener;
  platform::SocketHandle client = platform::kInvalidSocket;
  platform::SocketHandle server = platform::SocketOpen(platform::kAfInet, platform::kSockStream, 0);

  ~AlertDroppingProxy() {
    platform::SocketClose(client);
    platform::SocketClose(server);
  }
  void Stop() {
    platform::SocketInterrupt(listener.socket);
    platform::SocketInterrupt(client);
    platform::SocketInterrupt(server);
  }
};

bool ReceiveExactly(platform::SocketHandle s, char* buffer, int length) {
  for (int done = 0; done < length;) {
    int n = platform::SocketRecv(s, buffer + done, length - done, 0);
    if (n <= 0) return false;
    done += n;
  }
  return true;
}

bool SendEvery(platform::SocketHandle s, const char* data, int length) {
  for (int done = 0; done < length;) {
    int n = platform::SocketSend(s, data + done, length - done, 0);
    if (n <= 0) return false;
    done += n;
  }
  return true;
}

// The alert records it left out; -1 when it could not forward.
std::future<int> RunAlertDroppingProxy(std::shared_ptr<AlertDroppingProxy> proxy, int serverPort) {
  return RunDetached([proxy, serverPort] {
    proxy->client = proxy->listener.Accept();
    platform::SocketAddressV4 address = LoopbackAddress(serverPort);
    if (proxy->client == platform::kInvalidSocket ||
        platform::SocketConnect(proxy->server, &address, sizeof address) != 0) {
      return -1;
    }
    // The client's records go through untouched, on a thread of their own.
    RunDetached([proxy] {
      char piece[4096];
      int n;
      while ((n = platform::SocketRecv(proxy->client, piece, sizeof piece, 0)) > 0) {
        if (!SendEvery(proxy->server, piece, n)) break;
      }
      platform::SocketShutdown(proxy->server, 1);
      return 0;
    });
    int dropped = 0;
    std::vector<char> record(5 + 18432);
    while (ReceiveExactly(proxy->server, record.data(), 5)) {
      const int length = (static_cast<unsigned char>(record[3]) << 8) | static_cast<unsigned char>(record[4]);
      if (5 + length > static_cast<int>(record.size()) || !ReceiveExactly(proxy->server, record.data() + 5, length)) {
        return -1;
      }
      const bool alert = record[0] == 21;
      if (alert) {
        ++dropped;
      } else if (!SendEvery(proxy->client, record.data(), 5 + length)) {
        return -1;
      }
    }
    platform::SocketShutdown(proxy->client, 1);
    return dropped;
  });
}

TEST_F(TlsOnNginx, ServerCloseWithoutCloseNotifyIsTruncatedAfterEveryByte) {
  auto proxy = std::make_shared<AlertDroppingProxy>();
  std::future<int> forwarded = RunAlertDroppingProxy(proxy, Port(TlsEndpoint::kTrustedTls12));
  struct StopAtEnd {
    std::shared_ptr<AlertDroppingProxy> proxy;
    ~StopAtEnd() { proxy->Stop(); }
  } stop{proxy};

  Connection c(proxy->listener.port);
  ASSERT_TRUE(c.Ready());
  ASSERT_EQ(0, c.session->Handshake("localhost", CaFile())) << platform::SocketError();
  ASSERT_TRUE(SendAll(*c.session, Get(name(), "localhost", true)));
  Drained drained = ReceiveToEnd(*c.session);
  EXPECT_EQ(-1, drained.end.result);
  EXPECT_EQ(kTlsTruncated, drained.end.error);
  EXPECT_TRUE(SameBytes(ParseAnswer(drained.bytes).body, PatternBytes(0, kFileLength)));
  ASSERT_TRUE(Ready(forwarded));
  EXPECT_GE(forwarded.get(), 1) << "the server sent no alert to leave out";
}

// Sessions share nothing that one thread's handshake or failure could spoil
// for another's.
TEST_F(TlsOnNginx, SessionsOnManyThreadsAtOnce) {
  constexpr int kThreads = 8;
  auto expected = std::make_shared<const std::string>(PatternBytes(0, kFileLength));
  std::vector<std::future<std::string>> results;
  for (int i = 0; i < kThreads; ++i) {
    // Every third one is refused, between the others.
    const bool refused = i % 3 == 2;
    const int port = Port(refused ? TlsEndpoint::kSelfSigned : TlsEndpoint::kTrusted);
    const std::string host = i % 2 ? "localhost" : "127.0.0.1";
    results.push_back(RunDetached([port, host, refused, ca = std::string(CaFile()), path = name(), expected] {
      Connection c(port);
      if (!c.Ready()) return std::string("no connection");
      int handshake = c.session->Handshake(host, ca.c_str());
      if (refused) return handshake == kTlsFailed ? std::string() : "refused with " + std::to_string(handshake);
      if (handshake != 0) return "handshake " + std::to_string(handshake);
      if (!SendAll(*c.session, Get(path, host, true))) return std::string("send failed");
      Drained drained = ReceiveToEnd(*c.session);
      if (drained.end.result != 0) return "ended with " + std::to_string(drained.end.error);
      return ParseAnswer(drained.bytes).body == *expected ? std::string() : std::string("other bytes");
    }));
  }
  for (int i = 0; i < kThreads; ++i) {
    SCOPED_TRACE("thread " + std::to_string(i));
    ASSERT_TRUE(Ready(results[static_cast<std::size_t>(i)], std::chrono::seconds(60)));
    EXPECT_EQ("", results[static_cast<std::size_t>(i)].get());
  }
}

// A transport whose next receive or send fails with a chosen error, as a
// socket's would, without reaching the socket.
class FailingTransport final : public platform::TlsTransport {
 public:
  explicit FailingTransport(platform::TlsTransport& inner) : inner_(inner) {}
  int Send(const void* data, int length) override {
    if (sendError_ != 0) return Fail(sendError_);
    return inner_.Send(data, length);
  }
  int Recv(void* buffer, int length) override {
    if (recvError_ != 0) return Fail(recvError_);
    return inner_.Recv(buffer, length);
  }
  int sendError_ = 0;
  int recvError_ = 0;

 private:
  static int Fail(int error) {
    platform::SetThreadError(error);
    return -1;
  }
  platform::TlsTransport& inner_;
};

TEST_F(TlsOnNginx, TransportErrorsAfterTheHandshakeComeBackUnchanged) {
  struct Case {
    bool onSend;
    int error;
  } cases[] = {{false, platform::kWsaEconnreset},
               {false, platform::kWsaEintr},
               {false, platform::kWsaEconnaborted},
               {true, platform::kWsaEconnreset},
               {true, platform::kWsaEintr}};
  for (const Case& k : cases) {
    SCOPED_TRACE(std::string(k.onSend ? "send " : "receive ") + std::to_string(k.error));
    net::EventSocket socket;
    ASSERT_EQ(0, socket.Create(platform::kSockStream));
    socket.SetReceiveTimeout(kGenerousTimeout);
    ASSERT_EQ(0, socket.ConnectV4(platform::InetAddr("127.0.0.1"), Port(TlsEndpoint::kTrusted)));
    SocketTransport plain(socket);
    FailingTransport transport(plain);
    std::unique_ptr<TlsSession> session = platform::NewTlsSession(transport);
    ASSERT_NE(nullptr, session);
    ASSERT_EQ(0, session->Handshake("localhost", CaFile())) << platform::SocketError();
    char byte;
    if (k.onSend) {
      transport.sendError_ = k.error;
      EXPECT_EQ(-1, session->Send("GET / HTTP/1.1\r\n", 16));
    } else {
      transport.recvError_ = k.error;
      EXPECT_EQ(-1, session->Recv(&byte, 1));
    }
    EXPECT_EQ(k.error, platform::SocketError());
  }
}

// Requests pipelined into one Send, which spans several records; every
// answer comes back, the last one closing the connection.
TEST_F(TlsOnNginx, OneSendLargerThanARecordCarriesEveryPipelinedRequest) {
  constexpr int kRequests = 400;
  const std::string small = name() + ".small";
  ASSERT_TRUE(WriteFile(server_->File(small.substr(1)), "twelve bytes"));
  std::string requests;
  for (int i = 0; i < kRequests; ++i) requests += Get(small, "localhost", i == kRequests - 1);
  ASSERT_GT(requests.size(), 2u * 16384u);
  Connection c(Port(TlsEndpoint::kTrusted));
  ASSERT_TRUE(c.Ready());
  ASSERT_EQ(0, c.session->Handshake("localhost", CaFile())) << platform::SocketError();
  ASSERT_TRUE(SendAll(*c.session, requests)) << platform::SocketError();
  Drained drained = ReceiveToEnd(*c.session);
  EXPECT_EQ(0, drained.end.result) << "error " << drained.end.error;
  int answers = 0;
  for (std::size_t at = drained.bytes.find("\r\n\r\ntwelve bytes"); at != std::string::npos;
       at = drained.bytes.find("\r\n\r\ntwelve bytes", at + 1)) {
    ++answers;
  }
  EXPECT_EQ(kRequests, answers);
}

// Peers that are no TLS server: one answers the ClientHello in plain HTTP,
// one reads it and closes. Either fails the handshake as such, not as a
// transport error.
TEST(PlatformTls, PeerThatIsNoTlsServerFailsTheHandshake) {
  for (const char* answer : {"HTTP/1.0 400 Bad Request\r\nContent-Length: 0\r\n\r\n", ""}) {
    SCOPED_TRACE(*answer ? "plain HTTP" : "closed");
    auto listener = std::make_shared<LoopbackListener>();
    auto peer = RunDetached([listener, reply = std::string(answer)] {
      platform::SocketHandle s = listener->Accept();
      std::int32_t timeout = kGenerousTimeout;
      platform::SocketSetOption(s, platform::kSolSocket, platform::kSoRcvTimeo, &timeout, sizeof timeout);
      char piece[4096];
      bool heard = platform::SocketRecv(s, piece, sizeof piece, 0) > 0;
      if (!reply.empty()) platform::SocketSend(s, reply.data(), static_cast<int>(reply.size()), 0);
      // An end without a reset: the client's unread bytes are drained until
      // it closes.
      platform::SocketShutdown(s, 1);
      while (platform::SocketRecv(s, piece, sizeof piece, 0) > 0) {
      }
      platform::SocketClose(s);
      return heard;
    });
    {
      Connection c(listener->port);
      ASSERT_TRUE(c.Ready());
      platform::SetThreadError(0);
      EXPECT_EQ(kTlsFailed, c.session->Handshake("localhost", nullptr));
      EXPECT_EQ(kTlsFailed, platform::SocketError());
    }
    ASSERT_TRUE(Ready(peer, std::chrono::seconds(30)));
    EXPECT_TRUE(peer.get()) << "no ClientHello reached the peer";
  }
}

// A peer that accepts and never answers: the handshake waits in its first
// receive.
TEST(PlatformTls, ReceiveTimeoutDuringTheHandshakeIsTheTransports) {
  LoopbackListener silent;
  Connection c(silent.port, 200);
  ASSERT_TRUE(c.Ready());
  EXPECT_EQ(platform::kWsaEtimedout, c.session->Handshake("localhost", nullptr));
  EXPECT_EQ(platform::kWsaEtimedout, platform::SocketError());
}

TEST(PlatformTls, ResetDuringTheHandshakeIsTheTransports) {
  LoopbackListener silent;
  Connection c(silent.port);
  ASSERT_TRUE(c.Ready());
  platform::FaultInjector injector;
  injector.FailNth(platform::SystemCall::kRecv, 1, platform::kWsaEconnreset);
  EXPECT_EQ(platform::kWsaEconnreset, c.session->Handshake("localhost", nullptr));
  EXPECT_EQ(platform::kWsaEconnreset, platform::SocketError());
}

TEST(PlatformTls, CloseFromAnotherThreadEndsTheHandshakeWithInterrupted) {
  auto silent = std::make_shared<LoopbackListener>();
  auto c = std::make_shared<Connection>(silent->port);
  ASSERT_TRUE(c->Ready());
  auto watch = std::make_shared<CallWatch>();
  auto blocked = RunDetached([c, silent, watch] {
    int result = c->session->Handshake("localhost", nullptr);
    return Outcome{result, platform::SocketError()};
  });
  ASSERT_TRUE(watch->WaitInside(BlockingCall::kRecv)) << "the handshake never waited";
  c->socket.Close();
  ASSERT_TRUE(Ready(blocked)) << "the close left the handshake blocked";
  Outcome outcome = blocked.get();
  EXPECT_EQ(platform::kWsaEintr, outcome.result);
  EXPECT_EQ(platform::kWsaEintr, outcome.error);
  // The session is freed here, not by the other thread as the process
  // exits, where the leak check would find it half freed.
  EXPECT_TRUE(WaitUntil([&] { return c.use_count() == 1; })) << "the other thread kept the connection";
}

}  // namespace
}  // namespace ql::test
