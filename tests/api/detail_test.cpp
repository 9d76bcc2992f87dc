// QL_INFO_DETAIL: the last failure in words, per source and, with a NULL
// handle, per thread, so an open or a download that left no handle can be
// explained; empty after a success, and never a URL's credentials.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "api/kept_connection.h"
#include "support/nginx_tls_suite.h"
#include "support/temp_dir.h"
#include "support/test_server.h"

namespace ql::test {
namespace {

// The detail of a source, or of the calling thread for a NULL handle.
std::string Detail(QL_HANDLE handle) {
  char text[2048];
  std::uint32_t needed = 0;
  if (QL_GetInfo(handle, QL_INFO_DETAIL, text, sizeof text, &needed) != 1) return "<failed>";
  return text;
}

std::string Refusing(const std::string& statusLine) {
  return statusLine + "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
}

// The four calls that leave no handle when they fail, each on its engine.
enum class Call { kOpen, kOpenEx, kDownload, kDownloadEx };

const char* CallName(Call call) {
  switch (call) {
    case Call::kOpen: return "QL_Open";
    case Call::kOpenEx: return "QL_OpenEx";
    case Call::kDownload: return "QL_DownloadFile";
    default: return "QL_DownloadFileEx";
  }
}

// 1 when the call succeeded, otherwise the thread's value as the call left
// it (read before anything else can change it); a handle it opened is
// closed again.
std::int32_t Make(Call call, const std::string& url, const QL_OpenOptions* options = nullptr) {
  QL_OpenParams params = Params();
  TempDir dir;
  const std::vector<QL_WCHAR> target = Wide(dir.File("d.bin"));
  std::int32_t result = 0;
  QL_HANDLE handle = nullptr;
  switch (call) {
    case Call::kOpen: handle = QL_Open(Wide(url).data(), &params); break;
    case Call::kOpenEx: handle = QL_OpenEx(Wide(url).data(), &params, options); break;
    case Call::kDownload: result = QL_DownloadFile(&params, Wide(url).data(), target.data(), nullptr); break;
    case Call::kDownloadEx:
      result = QL_DownloadFileEx(&params, Wide(url).data(), target.data(), options, nullptr, nullptr);
      break;
  }
  if (handle != nullptr) result = 1;
  if (result != 1) result = QL_GetLastError(nullptr);
  QL_Close(handle);
  return result;
}

TEST(Detail, ARefusedAnswerLeavesItsStatusLineForTheThreadOfEveryCallWithoutAHandle) {
  TestServer server;
  server.SetHandler([](const std::string& request, int) {
    if (request.find(" /gone") != std::string::npos) return Script().Send(Refusing("HTTP/1.1 403 Forbidden"));
    if (request.find(" /busy") != std::string::npos) return Script().Send(Refusing("HTTP/1.0 503 Service Unavailable"));
    return Script().Send("HTTP/1.0 200 OK\r\nContent-Length: 5\r\nConnection: close\r\n\r\nhello");
  });
  // Retries would only ask the 503 again.
  QL_OpenOptions options = Options(QL_OPEN_NO_RETRIES);
  for (Call call : {Call::kOpen, Call::kOpenEx, Call::kDownload, Call::kDownloadEx}) {
    for (const char* line : {"HTTP/1.1 403 Forbidden", "HTTP/1.0 503 Service Unavailable"}) {
      SCOPED_TRACE(std::string(CallName(call)) + " " + line);
      const std::string path = std::string(line).find("403") != std::string::npos ? "/gone" : "/busy";
      // QL_Open shares sources by URL, so every case has a URL of its own.
      const std::string tag = "?" + std::to_string(static_cast<int>(call));
      EXPECT_NE(1, Make(call, server.Url(path + tag), &options));
      EXPECT_EQ(line, Detail(nullptr));
    }
  }
  EXPECT_EQ(1, Make(Call::kDownload, server.Url("/fine")));
  EXPECT_EQ("", Detail(nullptr)) << "a success clears the thread's detail";
  EXPECT_NE(1, Make(Call::kOpenEx, server.Url("/gone"), &options));
  EXPECT_EQ(1, Make(Call::kDownloadEx, server.Url("/fine")));
  EXPECT_EQ("", Detail(nullptr));
}

TEST(Detail, AReadRefusedLeavesTheStatusLineOnItsSourceUntilTheNextReadSucceeds) {
  constexpr std::int64_t kLength = 200000;
  auto resource = std::make_shared<Resource>(Resource::Pattern(kLength));
  struct {
    const char* name;
    bool extended;
    int refusedRequest;  // the classic open asks twice, the extended once
    int status;
    const char* line;  // as the test server words it
  } cases[] = {
      {"Classic403", false, 3, 403, "HTTP/1.0 403 Test"},
      {"Classic503", false, 3, 503, "HTTP/1.0 503 Service Unavailable"},
      {"Extended403", true, 2, 403, "HTTP/1.0 403 Test"},
      {"Extended503", true, 2, 503, "HTTP/1.0 503 Service Unavailable"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TestServer server;
    ResourceOptions served;
    served.faults.push_back(ResourceFault::Status(c.refusedRequest, c.status));
    server.ServeResource(resource, served);
    QL_OpenOptions options = Options(QL_OPEN_NO_RETRIES);
    std::unique_ptr<OpenedSource> source = c.extended ? std::make_unique<OpenedExSource>(server.Url("/r"), &options)
                                                      : std::make_unique<OpenedSource>(server.Url("/r"));
    ASSERT_TRUE(*source);
    EXPECT_EQ("", Detail(source->get())) << "nothing failed yet";
    EXPECT_EQ(0, ReadAt(*source, 150000, 1000).result);
    EXPECT_EQ(c.line, Detail(source->get()));
    EXPECT_TRUE(Delivers(ReadAt(*source, 150000, 1000), *resource, 150000, 1000));
    EXPECT_EQ("", Detail(source->get()));
  }
}

TEST(Detail, ARedirectNotFollowedSaysWhyAndWhereItLed) {
  TestServer server;
  const std::string authority = server.HostAndPort();
  server.SetHandler([authority](const std::string& request, int) {
    auto moved = [](const std::string& status, const std::string& location) {
      return Script().Send("HTTP/1.1 " + status + "\r\n" + location + "Content-Length: 0\r\nConnection: close\r\n\r\n");
    };
    if (request.find(" /loop") != std::string::npos) return moved("302 Found", "Location: /loop-again\r\n");
    if (request.find(" /moved") != std::string::npos) return moved("301 Moved Permanently", "Location: /there\r\n");
    if (request.find(" /nowhere") != std::string::npos) return moved("302 Found", "");
    return moved("307 Temporary Redirect", "Location: http://user:secret@" + authority + "/away\r\n");
  });
  struct {
    const char* name;
    std::string path;
    std::uint32_t flags;
    std::int32_t maxRedirects;
    std::int32_t error;
    std::string detail;
  } cases[] = {
      {"TooMany", "/loop", 0, 1, QL_ERR_REDIRECT,
       "redirect not followed: too many redirects (302 to " + server.Url("/loop-again") + ")"},
      {"TurnedOff", "/moved", QL_OPEN_NO_REDIRECTS, 0, QL_ERR_STATUS_UNKNOWN,
       "redirect not followed: redirects turned off (301 to " + server.Url("/there") + ")"},
      {"WithoutLocation", "/nowhere", 0, 0, QL_ERR_STATUS_UNKNOWN,
       "redirect not followed: no usable Location (302 without Location)"},
      {"ToCredentials", "/credentials", QL_OPEN_NO_REDIRECTS, 0, QL_ERR_STATUS_UNKNOWN,
       "redirect not followed: redirects turned off (307 to " + server.Url("/away") + ")"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    QL_OpenOptions options = Options(c.flags);
    options.maxRedirects = c.maxRedirects;
    OpenedExSource source(server.Url(c.path), &options);
    EXPECT_FALSE(source);
    EXPECT_EQ(c.error, QL_GetLastError(nullptr));
    EXPECT_EQ(c.detail, Detail(nullptr));
  }
}

TEST(Detail, NoDetailShowsTheCredentialsOfTheUrlOpened) {
  TestServer server;
  server.SetHandler([](const std::string& request, int) {
    if (request.find(" /loop") != std::string::npos)
      return Script().Send("HTTP/1.1 302 Found\r\nLocation: /loop\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    return Script().Send(Refusing("HTTP/1.1 401 Unauthorized"));
  });
  const std::string withCredentials = "http://user:secret@" + server.HostAndPort();
  for (Call call : {Call::kOpenEx, Call::kDownloadEx}) {
    for (const char* path : {"/locked", "/loop"}) {
      SCOPED_TRACE(std::string(CallName(call)) + " " + path);
      EXPECT_NE(1, Make(call, withCredentials + path));
      const std::string detail = Detail(nullptr);
      EXPECT_NE("", detail);
      EXPECT_EQ(std::string::npos, detail.find("secret")) << detail;
    }
  }
}

TEST(Detail, ANullHandleAnswersOnlyTheThreadsDetailAndCopiesLikeEveryText) {
  TestServer server;
  server.SetHandler([](const std::string&, int) { return Script().Send(Refusing("HTTP/1.1 403 Forbidden")); });
  EXPECT_EQ(nullptr, OpenedExSource(server.Url("/x")).get());
  const std::string line = "HTTP/1.1 403 Forbidden";
  std::uint32_t needed = 0;
  EXPECT_EQ(0, QL_GetInfo(nullptr, QL_INFO_DETAIL, nullptr, 0, &needed));
  EXPECT_EQ(QL_ERR_NULL_BUFFER, QL_GetLastError(nullptr));
  EXPECT_EQ(line.size() + 1, needed);
  char text[64];
  std::memset(text, 'x', sizeof text);
  EXPECT_EQ(0, QL_GetInfo(nullptr, QL_INFO_DETAIL, text, needed - 1, &needed));
  EXPECT_EQ('x', text[0]) << "nothing written";
  EXPECT_EQ(1, QL_GetInfo(nullptr, QL_INFO_DETAIL, text, needed, &needed));
  EXPECT_EQ(line, std::string(text));
  for (std::int32_t what : {QL_INFO_URL, QL_INFO_STATUS, QL_INFO_BYTES, 0}) {
    SCOPED_TRACE(what);
    EXPECT_EQ(QL_ERR_INVALID_HANDLE, QL_GetInfo(nullptr, what, text, sizeof text, &needed));
    EXPECT_EQ(QL_ERR_INVALID_HANDLE, QL_GetLastError(nullptr));
  }
}

// TLS: what verification objected to, in the platform's words. OpenSSL names
// the verify result; Schannel's chain status and policy error are put in
// words of the library's own.
class TlsDetail : public NginxTlsSuite {
 protected:
  void SetUp() override { Serve("detail-", "0123456789"); }
  std::string Url(TlsEndpoint endpoint, const std::string& authority = "localhost") const {
    return "https://" + authority + ":" + std::to_string(Port(endpoint)) + name();
  }
};

#if defined(_WIN32)
constexpr bool kSchannel = true;
#else
constexpr bool kSchannel = false;
#endif

TEST_F(TlsDetail, EachCertificateRefusedIsExplainedToTheThread) {
  TempDir dir;
  const std::string missing = dir.File("no-such-ca.pem");
  enum class Trust { kSystem, kTestCa, kMissingFile };
  struct {
    const char* name;
    TlsEndpoint endpoint;
    Trust trust;
    std::string openSsl;
    std::string schannel;
  } cases[] = {
      {"UnknownIssuer", TlsEndpoint::kTrusted, Trust::kSystem,
       "certificate verification failed: unable to get local issuer certificate",
       "certificate verification failed: unknown issuer"},
      {"SelfSigned", TlsEndpoint::kSelfSigned, Trust::kTestCa,
       "certificate verification failed: self-signed certificate", "certificate verification failed: unknown issuer"},
      {"AnotherName", TlsEndpoint::kOtherName, Trust::kTestCa, "certificate verification failed: hostname mismatch",
       "certificate verification failed: the certificate names another host"},
      {"Expired", TlsEndpoint::kExpired, Trust::kTestCa, "certificate verification failed: certificate has expired",
       "certificate verification failed: certificate has expired or is not yet valid"},
      {"CaFileMissing", TlsEndpoint::kTrusted, Trust::kMissingFile, "cannot read caFile " + missing,
       "cannot read caFile " + missing},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    QL_OpenOptions options = Options();
    if (c.trust == Trust::kTestCa) options.caFile = CaFile();
    if (c.trust == Trust::kMissingFile) options.caFile = missing.c_str();
    for (Call call : {Call::kOpenEx, Call::kDownloadEx}) {
      SCOPED_TRACE(CallName(call));
      EXPECT_EQ(QL_ERR_TLS, Make(call, Url(c.endpoint), &options));
      EXPECT_EQ(kSchannel ? c.schannel : c.openSsl, Detail(nullptr));
    }
  }
  QL_OpenOptions trusting = Options();
  trusting.caFile = CaFile();
  EXPECT_EQ(1, Make(Call::kOpenEx, Url(TlsEndpoint::kTrusted), &trusting)) << Log();
  EXPECT_EQ("", Detail(nullptr));
}

TEST_F(TlsDetail, ARedirectOutOfHttpsAndARefusedCertificateKeepTheUrlsCredentialsOut) {
  QL_OpenOptions options = Options();
  options.caFile = CaFile();
  const std::string out = "https://user:secret@localhost:" + std::to_string(Port(TlsEndpoint::kTrusted));
  EXPECT_EQ(QL_ERR_REDIRECT, Make(Call::kOpenEx, out + "/to-plain-http", &options));
  EXPECT_EQ("redirect not followed: from https to http (302 to http://127.0.0.1:1/x)", Detail(nullptr));
  EXPECT_EQ(QL_ERR_TLS, Make(Call::kOpenEx, Url(TlsEndpoint::kExpired, "user:secret@localhost"), &options));
  const std::string detail = Detail(nullptr);
  EXPECT_NE(std::string::npos, detail.find("expired")) << detail;
  EXPECT_EQ(std::string::npos, detail.find("secret")) << detail;
}

}  // namespace
}  // namespace ql::test
