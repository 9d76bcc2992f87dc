// The extended engine, behind the extended exports (and the fourteen where the
// engine switch gives it them). One kept connection per source:
// requests are HTTP/1.1 and a response framed by its length or by chunked
// coding leaves the connection ready for the next one. Opening costs one GET
// whose body stays on the connection for the first reads and is kept as they
// take it; a block read that goes on
// where the last one ended asks for more than the block, and the rest stays
// on the connection for the reads after it; transient failures are retried
// from the first byte not yet delivered; and every ranged request carries the
// validator of the first answer, so a resource that changed is never spliced
// into the host's buffer.
//
// The road of one block read: bytes from the kept start, then the stream on
// the connection if it stands at the position, otherwise a new request
// (RequestRange) on the kept connection or a new one, body bytes received
// into the host's buffer (ReceiveData), and on a transient failure a wait and
// a request for what is still missing.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "http/body_framing.h"
#include "http/http_request.h"
#include "http/http_response.h"
#include "http/proxy_config.h"
#include "http/resource_version.h"
#include "http/web_url.h"
#include "net/connection.h"
#include "net/event_socket.h"
#include "net/poll_hook.h"
#include "source/recent_runs.h"
#include "source/retry_policy.h"
#include "source/url_source.h"
#include "source/extended_options.h"

namespace ql::source {

class ExtendedSource : public UrlSource, private net::PollHook {
 public:
  ExtendedSource();
  // A source the classic functions reach through the engine switch: shared
  // by URL as theirs are, and opening and downloading with these options.
  explicit ExtendedSource(const ExtendedOptions& classicSlotOptions);
  ~ExtendedSource() override;

  // The slot of the classic open: the extended open with the switch's
  // options; a URL it refuses leaves the thread's value as the caller had it.
  int Open(const WideChar* url, const QL_OpenParams* params) override;
  // Drops the connection; the next read sends a new request.
  void Close() override;
  // From another thread: ends what the connection is doing at once.
  void Abort() override;
  int SetPosition(std::int64_t newPosition) override;
  int Read(char* buffer, std::uint32_t length, std::uint32_t* count, int toEnd) override;
  // The slot of the classic download: the extended one with the switch's
  // options, cancel asked where progress would be told.
  int DownloadFile(const QL_OpenParams* params, const WideChar* url, const WideChar* fileName,
                   QL_HostFunction cancel) override;

  // 1, or 0 with the cause as the thread value (left as the caller had it
  // when the URL does not parse).
  int OpenEx(const WideChar* url, const QL_OpenParams* params, const ExtendedOptions& options);
  // 1 or 0, the cause as the thread value.
  int DownloadEx(const QL_OpenParams* params, const WideChar* url, const WideChar* fileName,
                 const ExtendedOptions& options, QL_ProgressFunction progress, void* context);

 private:
  // What one request asks for: a method, and for a GET a range of the
  // resource ([first, end), end -1 for open-ended; first -1 for no range).
  struct Ask {
    const char* method = "GET";
    std::int64_t first = -1;
    std::int64_t end = -1;
    bool validate = false;
  };

  // --- opening (extended_open.cpp) ---
  int OpenWithBudget(const WideChar* url, const QL_OpenParams* params, const ExtendedOptions& options,
                     RetryBudget& retries);
  bool UseUrl(const http::WebUrl& url);
  int OpenWithGet(int& redirects, RetryBudget& retries);
  int OpenByHead(int& redirects, RetryBudget& retries);
  int FollowRedirect(int& redirects);
  int TakeOpeningAnswer(std::int64_t askedEnd);
  int TakePartialOpeningAnswer(std::int64_t askedEnd);
  // The opening answer's body stays on the connection for the first reads,
  // and what of it the reads receive is kept for later ones.
  void KeepOpeningStream(std::uint32_t size);
  // Receives the rest of the opening answer into the kept bytes before the
  // connection serves another request.
  void FinishOpeningBytes();
  void RecordResourceFacts();
  int FailOpen(int code);

  // --- one request and its answer's head (extended_exchange.cpp) ---
  // Sends ask on the kept connection, or on a new one, and reads the head of
  // the answer: 1 with response and framing set, 0 with lastError. A kept
  // connection the server had closed is replaced once.
  int Exchange(const Ask& ask);
  // Exchange, then the statuses the server means as "later", waited for and
  // asked again while the budget lasts: 1 with a final answer, 0 otherwise.
  int ExchangeWithRetries(const Ask& ask, RetryBudget& retries);
  int ComposeRequest(const Ask& ask, std::string& text);
  // The answer under way has a short rest framed by its length, which can
  // be received after the next request has been sent on its connection.
  bool RestCanWaitBehindRequest();
  // After that request left: the rest received (the opening's into the kept
  // bytes): 0, or the cause of its loss.
  int TakeRestBehind();
  void ForgetRestBehind();
  // The rest another source left on the connection, dropped: 0 or the cause.
  int DropRestLeft();
  // What the head of an answer to ask says of its body and the connection.
  void TakeHeadOf(const Ask& ask);
  int OpenConnection();

  // --- connections shared between sources (extended_exchange.cpp,
  // extended_source.cpp) ---
  // What a connection for the current URL is opened for: scheme, host,
  // port and caFile, or the proxy (with the origin for a tunnel).
  std::string ConnectionKey() const;
  // Takes a connection another source left for the current URL into this
  // source's own socket: true when one stands now.
  bool TakeSharedConnection();
  // Leaves the connection for other sources when its last answer is
  // complete (a short rest of it received first) and nothing waits on it;
  // otherwise leaves it to the close that follows.
  void LeaveConnection();
  void NoteTls();

  // --- the proxy (extended_proxy.cpp) ---
  // Decides the proxy for url from the options, the environment and the
  // system's settings: 0, or QL_ERR_BAD_URL (with a detail) for a proxy URL
  // that cannot be used. A change of proxy drops the kept connection.
  int ChooseProxy(const http::WebUrl& url);
  // The current URL goes to an HTTP proxy in absolute form.
  bool ForwardedByProxy() const { return viaProxy && current.scheme == http::WebScheme::kHttp; }
  // On a new connection to the proxy: CONNECT to the origin, then TLS with
  // it inside the tunnel. 0, or the cause (QL_ERR_PROXY for a tunnel the
  // proxy refused, with its status line as the detail).
  int OpenTunnel();
  // A 407 from the proxy that forwards plain requests: QL_ERR_PROXY, the
  // connection closed. 0 for any other answer.
  int RefusedByProxy();
  // The head of the final answer, the interim (1xx) ones before it read and
  // skipped: 1 with response set, 0 with lastError.
  int ReceiveHead(bool pollStop);
  // One head, up to its blank line, into head: 1, or 0 with lastError.
  int ReadOneHead(bool pollStop, std::string& head);
  // The answer's body is no longer wanted: a short rest of it is received
  // and dropped so the connection can serve again, a long one closes it.
  void ReleaseBody();
  // The cause of a failed socket call: 10004 once QL_CloseSocket came
  // during the running call, whatever the socket then said.
  int SocketCause() const;
  // Waits before a retry, polling the host: 0, QL_ERR_CANCELLED, or 10004
  // when QL_CloseSocket came meanwhile.
  int WaitBeforeRetry(std::uint32_t milliseconds);

  // --- the body on the connection (extended_body.cpp) ---
  // Up to length data bytes of the current body: > 0, 0 at its end, -1 with
  // lastError (QL_ERR_BODY_ENDED for a body cut short).
  int ReceiveData(char* out, std::uint32_t length);
  // ReceiveData for the positioned stream: moves streamAt on, and keeps the
  // bytes of the opening answer.
  int ReceiveStream(char* out, std::uint32_t length);
  // The body is complete: the connection stays for the next request when
  // the answer allows it and nothing follows the body.
  void EndBody();
  bool StopRequested();

  // --- block reads (extended_read.cpp) ---
  int ReadBlock(char* buffer, std::uint32_t length, std::uint32_t* count, int toEnd, RetryBudget& retries);
  // A GET for [first, end) whose answer is checked and positioned: 1, or 0
  // with lastError.
  int RequestRange(std::int64_t first, std::int64_t end, RetryBudget& retries);
  // 1 for an answer that carries [first, end) of the version opened, 0 with
  // lastError, or kAskAgain for a 200 of that version to an If-Range the
  // server would not judge (a date it holds for weak).
  int CheckRangeAnswer(std::int64_t first, std::int64_t end, bool sentIfRange);
  static constexpr int kAskAgain = 2;
  // The answer under way shows the version the source opened (always true
  // when validation is off).
  bool ShowsOpenedVersion(std::int64_t declaredLength) const;
  std::int64_t RequestEnd(std::int64_t blockStart, std::int64_t blockEnd, int toEnd);
  std::uint32_t ServeKept(char* buffer, std::uint32_t length);
  // Moves the stream forward to targetPosition when that is a short skip
  // within the body under way.
  bool SkipTo(std::int64_t target);

  // --- a download that continues a partial file (extended_resume.cpp) ---
  // The opening GET of a resuming download asks for the rest of the
  // partial, with its validator as If-Range.
  void AskForRest(Ask& ask);
  // Takes the answer to that GET: a 206 from resumeFrom of the partial's
  // version continues it (resumed set); any other answer is the resource
  // from byte 0, as a plain open takes it.
  int TakeResumingAnswer(std::int64_t askedEnd);
  // A partial the version cannot be told for, or a 206 elsewhere: the
  // resource from byte 0 asked for anew.
  int StartOver(std::int64_t askedEnd);
  // Asked while the connection waits during a download.
  bool PollStop() override;

  // --- sources without a length (extended_read_in_order.cpp) ---
  int ReadInOrder(char* buffer, std::uint32_t length, std::uint32_t* count, RetryBudget& retries);
  // 1 with the body positioned, kPastTheEnd for a position the server says
  // lies at or beyond the end, or 0 with lastError.
  int StartInOrderBody(RetryBudget& retries);
  static constexpr int kPastTheEnd = 2;
  // A 416 to a read in order: kPastTheEnd, or 0 with -10 for a position
  // beyond the total the server names (which becomes the length).
  int PastTheEnd(std::int64_t total);
  int ReadBodyInOrder(char* buffer, std::uint32_t length, std::uint32_t* count);

  ExtendedOptions options;
  const ExtendedOptions classicSlotOptions;
  http::WebUrl current;
  std::string extraHeaders;
  std::string hostHeader;
  std::string authorization;
  // The proxy of the current URL, and what goes to it alone.
  bool viaProxy = false;
  http::ProxyUrl proxy;
  std::string proxyAuthorization;
  // A redirect took the source to another scheme, host or port than the URL
  // it was opened on.
  bool leftOrigin = false;

  // Made once and kept for the source's life, so that an abort from another
  // thread never races a replacement of the object.
  const std::unique_ptr<net::EventSocket> socket;
  net::Connection connection;
  // What the connection in use was opened for (ConnectionKey() then).
  std::string connectionKey;
  // LeaveConnection is under way (its receives may fail and close).
  bool leaving = false;
  std::unique_ptr<http::HttpResponse> response;
  http::BodyFraming framing;
  // The answer under way on the connection may leave it for the next request.
  bool reusable = false;
  // The connection holds an answer whose body has not been taken whole.
  bool bodyOpen = false;

  // The body under way delivers the resource's bytes from streamAt up to
  // streamEnd (positioned), as the last request asked.
  bool positioned = false;
  std::int64_t streamAt = 0;
  std::int64_t streamEnd = 0;
  // The last exchange failed before a connection stood (its connect timed
  // out: every address has had its time, so it is not tried again).
  bool connectFailed = false;
  // Where the last block read ended (-1 before the first), and how far the
  // next sequential request reaches beyond its block.
  std::int64_t lastReadEnd = -1;
  std::uint32_t readAhead = 0;
  // Where the reads in order under way began, and how long the last runs
  // in order were.
  std::int64_t runStart = 0;
  RecentRuns runs;

  // The resource's first bytes, as the opening answer carried them; while
  // openingStream, the rest of that answer is still on the connection.
  std::unique_ptr<char[]> kept;
  std::uint32_t keptSize = 0;
  bool openingStream = false;
  // The version the source opened, which every later answer must show, and
  // what of it may go as If-Range (empty: nothing the server can judge).
  http::ResourceVersion opened;
  std::string validator;
  // A source without a length has met the end of its body.
  bool bodyEnded = false;

  // QL_CloseSocket calls so far, and as the running call began: one that
  // came meanwhile ends the call even where no connection was in use.
  std::atomic<unsigned> aborts{0};
  unsigned abortsBefore = 0;

  // During a download: whom to tell, and how far it has come.
  QL_ProgressFunction progress = nullptr;
  void* progressContext = nullptr;
  std::int64_t progressDone = 0;
  std::int64_t progressReported = 0;

  // A resuming download: where its partial ends (-1: no partial to
  // continue), the partial's version and total, and whether the open's
  // answer continues it.
  std::int64_t resumeFrom = -1;
  std::int64_t resumeTotal = -1;
  std::string resumeValidator;
  bool resumed = false;
};

}  // namespace ql::source
