// One request and the head of its answer, on the source's kept connection
// or a new one; retries of what the server or the network means as "later".
#include <memory>
#include <string>
#include <utility>

#include "http/declared_length.h"
#include "http/credential_lines.h"
#include "http/head_end.h"
#include "http/status_line.h"
#include "http/status_table.h"
#include "http/text.h"
#include "source/head_deadline.h"
#include "source/extended_source.h"

namespace ql::source {
namespace {

// Real servers and CDNs send several KiB of fields; the connection's buffer
// holds a head this long whole.
constexpr int kHeadLimit = kExtendedHeadLimit;
static_assert(kHeadLimit <= net::Connection::kBufferSize, "a head is read into the connection's buffer");
// The request text, as the classic engine bounds it.
constexpr int kRequestLimit = 10240;
// Interim answers one request may meet before its final one: enough for any
// server that means well, few enough that none can hold a call forever.
constexpr int kInterimLimit = 32;
// A rest of a body this short is cheaper to receive than a new connection.
constexpr std::int64_t kDrainLimit = 65536;

bool SaysClose(const http::HttpResponse& response) {
  std::string value = response.GetHeader("Connection");
  http::ToLower(value);
  return http::Find(value, "close") != http::kNotFound;
}

}  // namespace

int ExtendedSource::ComposeRequest(const Ask& ask, std::string& text) {
  http::HttpRequest request(http::HttpRequest::Spelling::kConventional);
  request.AddHeaders(leftOrigin ? http::WithoutCredentialLines(extraHeaders) : extraHeaders);
  const bool keepAlive = !options.Has(QL_OPEN_NO_KEEP_ALIVE);
  request.SetVersion(keepAlive ? "HTTP/1.1" : "HTTP/1.0");
  request.SetHeader("Host", hostHeader.c_str());
  if (keepAlive) request.SetHeader("Connection", "keep-alive");
  if (!authorization.empty()) request.SetHeader("Authorization", authorization.c_str());
  // Only a proxy that forwards the request itself sees its credentials;
  // inside a tunnel the origin would.
  if (ForwardedByProxy() && !proxyAuthorization.empty())
    request.SetHeader("Proxy-Authorization", proxyAuthorization.c_str());
  if (ask.first >= 0) {
    request.SetRange(ask.first, ask.end < 0 ? -1 : ask.end - 1);
    if (ask.validate && !validator.empty()) request.SetHeader("If-Range", validator.c_str());
  }
  const std::string target = ForwardedByProxy() ? "http://" + hostHeader + current.target : current.target;
  request.SetMethod(ask.method, target.c_str());
  char composed[kRequestLimit];
  int size = kRequestLimit;
  if (!request.Compose(composed, &size)) {
    lastError = QL_ERR_REQUEST_TOO_LONG;
    return 0;
  }
  text.assign(composed, static_cast<std::size_t>(size));
  return 1;
}

int ExtendedSource::OpenConnection() {
  const bool tls = current.scheme == http::WebScheme::kHttps;
  int result = viaProxy
                   ? connection.Open(proxy.host, proxy.port, options.connectTimeout, ReceiveTimeout(), false, nullptr)
                   : connection.Open(current.host, current.port, options.connectTimeout, ReceiveTimeout(), tls,
                                     options.caFile.empty() ? nullptr : options.caFile.c_str());
  if (result == 0) ++info.connections;
  if (result == 0 && viaProxy && tls) result = OpenTunnel();
  if (result != 0 && aborts != abortsBefore) result = platform::kWsaEintr;
  if (result == platform::kTlsFailed) NoteDetail(result, connection.TlsFailure());
  if (result == 0) {
    connectionKey = ConnectionKey();
    NoteTls();
  }
  lastError = result;
  return result;
}

std::string ExtendedSource::ConnectionKey() const {
  const bool tls = current.scheme == http::WebScheme::kHttps;
  const std::string origin = std::string(tls ? "https://" : "http://") + current.host + ":" +
                             std::to_string(current.port) + (tls ? " ca=" + options.caFile : std::string());
  if (!viaProxy) return origin;
  // A proxy that forwards plain requests serves every origin on one
  // connection; a tunnel serves only the origin it was opened to.
  const std::string road = "proxy " + proxy.host + ":" + std::to_string(proxy.port) + " " + proxyAuthorization;
  return tls ? road + " tunnel " + origin : road;
}

// The connection moves into this source's own socket object, which lives as
// long as the source: an abort of this source then ends it as it would one
// this source made, and no abort of another source can reach it.
bool ExtendedSource::TakeSharedConnection() {
  if (options.Has(QL_OPEN_NO_SHARED_CONNECTIONS) || options.Has(QL_OPEN_NO_KEEP_ALIVE)) return false;
  // Counted before the abort check below, so an abort after it makes the
  // adoption fail rather than slip past.
  const unsigned closesSeen = socket->CloseCount();
  if (aborts != abortsBefore) return false;
  const std::string key = ConnectionKey();
  net::ConnectionPool::Kept kept;
  if (!net::SharedConnections().Take(key, &kept)) return false;
  if (!connection.Adopt(std::move(kept), closesSeen, ReceiveTimeout())) return false;
  connectionKey = key;
  ++info.reused;
  NoteTls();
  return true;
}

void ExtendedSource::NoteTls() { info.SetText(QL_INFO_TLS, connection.TlsDescription()); }

int ExtendedSource::Exchange(const Ask& ask) {
  std::string text;
  if (ComposeRequest(ask, text) == 0) return 0;
  // A short rest of the answer under way is received after this request has
  // left: the server sends it first all the same, and the request does not
  // wait for it to arrive (the rest of an opening answer on a new
  // connection takes the round trips of TCP's slow start).
  bool restBehind = RestCanWaitBehindRequest();
  if (!restBehind) {
    ReleaseBody();
    positioned = false;
  }
  connectFailed = false;
  for (bool replaced = false;;) {
    // A kept connection with something on it nobody asked for (the server's
    // close, or bytes) cannot carry this request's answer unmixed.
    bool reused = connection.IsOpen() && (restBehind || !connection.HasUnaskedInput());
    if (!reused && restBehind) {
      ForgetRestBehind();
      restBehind = false;
    }
    // A connection another source left counts as kept: the server may have
    // closed it the moment this request left, too. Its replacement is a new
    // connection, not another left one, so one request never meets two
    // stale connections.
    if (!reused && !replaced) reused = TakeSharedConnection();
    // An abort between two connections of one call ends the call too.
    if (!reused && aborts != abortsBefore) {
      lastError = platform::kWsaEintr;
      return 0;
    }
    if (!reused && OpenConnection() != 0) {
      connectFailed = true;
      return 0;
    }
    bool sent = connection.SendAll(text.data(), static_cast<int>(text.size())) == 1;
    int cause = sent ? 0 : SocketCause();
    // The rest of an answer, this source's own or one another source left
    // on the connection, comes before this request's.
    bool restLost = false;
    if (sent) {
      ++info.requests;
      const int restCause = restBehind ? TakeRestBehind() : DropRestLeft();
      restLost = restCause != 0;
      if (restLost) {
        cause = restCause;
      } else if (ReceiveHead(true) == 1) {
        if (RefusedByProxy() != 0) return 0;
        break;
      } else {
        cause = lastError;
      }
    }
    connection.Close();
    if (restBehind) {
      ForgetRestBehind();
      restBehind = false;
    }
    // The server may close a kept connection the moment the request leaves:
    // once, that is the end of its idle time, not a failure; nor is a rest
    // of an earlier answer that never came.
    bool closedUnanswered = restLost || cause == QL_ERR_BODY_ENDED || cause == platform::kWsaEconnreset ||
                            cause == platform::kWsaEconnaborted;
    if (cause == platform::kWsaEintr || cause == QL_ERR_CANCELLED) closedUnanswered = false;
    if (reused && !replaced && closedUnanswered) {
      replaced = true;
      continue;
    }
    lastError = cause;
    return 0;
  }
  TakeHeadOf(ask);
  return 1;
}

bool ExtendedSource::RestCanWaitBehindRequest() {
  return bodyOpen && reusable && framing.kind() == http::BodyFraming::Kind::kLength &&
         framing.RawLimit() <= kDrainLimit && connection.IsOpen();
}

// The opening answer's rest goes into the kept bytes, any other is dropped:
// 0 once the body has ended with the connection standing, or the cause.
int ExtendedSource::TakeRestBehind() {
  if (openingStream) FinishOpeningBytes();
  char scratch[4096];
  while (bodyOpen && ReceiveData(scratch, sizeof scratch) > 0) {
  }
  positioned = false;
  if (!bodyOpen && connection.IsOpen()) return 0;
  return lastError != 0 ? static_cast<int>(lastError) : QL_ERR_BODY_ENDED;
}

// The rest is lost with the connection: the opening's kept bytes end where
// they reached.
void ExtendedSource::ForgetRestBehind() {
  bodyOpen = false;
  openingStream = false;
  positioned = false;
}

int ExtendedSource::DropRestLeft() {
  const int dropped = connection.DropRest();
  if (dropped == 1) return 0;
  return dropped == 0 ? QL_ERR_BODY_ENDED : SocketCause();
}

void ExtendedSource::TakeHeadOf(const Ask& ask) {
  framing = http::BodyFraming::For(*response, std::string(ask.method) == "HEAD");
  // Lengths that disagree, or a length beside chunks, leave it open where
  // the next answer would begin.
  std::int64_t declared = 0;
  const bool lengthsSure =
      response->ContentLengthFields().empty() ||
      (framing.kind() != http::BodyFraming::Kind::kChunked && http::DeclaredLength(*response, declared));
  reusable = !options.Has(QL_OPEN_NO_KEEP_ALIVE) && response->version == "HTTP/1.1" && !SaysClose(*response) &&
             framing.kind() != http::BodyFraming::Kind::kClose && lengthsSure;
  bodyOpen = true;
  if (framing.Done()) EndBody();
}

int ExtendedSource::ExchangeWithRetries(const Ask& ask, RetryBudget& retries) {
  for (;;) {
    std::string retryAfter;
    int cause;
    if (Exchange(ask) == 1) {
      const int status = response->status;
      if (!IsTransientStatus(status)) return 1;
      cause = http::RefusedStatusCode(status);
      retryAfter = response->GetHeader("Retry-After");
      ReleaseBody();
    } else {
      cause = lastError;
      // A connect that timed out has given every address its time already.
      if (!IsTransientError(cause) || (connectFailed && cause == platform::kWsaEtimedout)) return 0;
    }
    if (!retries.Take()) {
      lastError = cause;
      NoteRefusedStatus(cause, response.get());
      return 0;
    }
    if (WaitBeforeRetry(retries.Delay(retryAfter)) != 0) return 0;
  }
}

// A close from another thread that came between two calls on the socket
// leaves no handle, so the next call fails as on no socket at all: it is
// the abort all the same.
int ExtendedSource::SocketCause() const {
  return aborts != abortsBefore ? platform::kWsaEintr : platform::SocketError();
}

// No connection may be in use during the wait, so an abort since the call
// began ends it here, as it would have ended a receive.
int ExtendedSource::WaitBeforeRetry(std::uint32_t milliseconds) {
  const std::uint32_t start = platform::TickCount();
  for (;;) {
    if (StopRequested()) {
      lastError = QL_ERR_CANCELLED;
      return QL_ERR_CANCELLED;
    }
    if (aborts != abortsBefore) {
      lastError = platform::kWsaEintr;
      return platform::kWsaEintr;
    }
    std::uint32_t elapsed = platform::TickCount() - start;
    if (elapsed >= milliseconds) return 0;
    std::uint32_t left = milliseconds - elapsed;
    platform::SleepMilliseconds(left < 20 ? left : 20);
  }
}

// Interim answers (100 Continue, 103 Early Hints, ...) come before the final
// one on the same connection and carry nothing the source uses: each is read
// as any head is and dropped. A 101 would switch the connection to another
// protocol, which no request of this source asked for: it is the final
// answer, refused as a status, and the connection is not used again. A
// first line that is no status line gives status 0, which no caller accepts.
int ExtendedSource::ReceiveHead(bool pollStop) {
  for (int interim = 0;; ++interim) {
    std::string head;
    if (ReadOneHead(pollStop, head) == 0) return 0;
    auto parsed = std::make_unique<http::HttpResponse>();
    parsed->Feed(head);
    http::StatusLine line;
    if (http::ReadStatusLine(head, line)) {
      parsed->status = line.status;
      parsed->version = line.version;
    } else {
      parsed->status = 0;
    }
    if (http::IsInterimStatus(parsed->status) && parsed->status != 101) {
      if (interim >= kInterimLimit) {
        lastError = QL_ERR_HEAD_TOO_LONG;
        return 0;
      }
      continue;
    }
    if (parsed->status == 101) connection.Close();
    response = std::move(parsed);
    info.status = response->status;
    return 1;
  }
}

// The head is read into the connection's buffer up to its blank line; what
// follows it there is the body's. Once its first byte is in, the whole head
// must follow within one receive timeout, so a server dribbling it cannot
// hold the call.
int ExtendedSource::ReadOneHead(bool pollStop, std::string& head) {
  const std::int32_t limit = ReceiveTimeout();
  connection.SetReceiveTimeout(limit);
  HeadDeadline deadline(limit);
  int searched = 0;
  for (;;) {
    const int have = connection.BufferedSize();
    http::HeadEnd end = http::FindHeadEnd(connection.Buffered(), have < kHeadLimit ? have : kHeadLimit, searched);
    if (end.found) {
      head.assign(connection.Buffered(), static_cast<std::size_t>(end.length));
      connection.Consume(end.length);
      break;
    }
    if (have >= kHeadLimit) {
      lastError = QL_ERR_HEAD_TOO_LONG;
      return 0;
    }
    searched = have;
    if (pollStop && StopRequested()) {
      lastError = QL_ERR_CANCELLED;
      return 0;
    }
    if (have > 0) {
      const std::int32_t left = deadline.Left();
      if (left == 0) {
        lastError = platform::kWsaEtimedout;
        return 0;
      }
      connection.SetReceiveTimeout(left);
    }
    int r = connection.Fill();
    if (r < 0) {
      lastError = SocketCause();
      return 0;
    }
    if (r == 0) {
      // Closed before the blank line: nothing at all is an answer cut short;
      // a head without its end is taken for what it says, as a server of
      // HTTP/1.0 may end one that way.
      if (have == 0) {
        lastError = QL_ERR_BODY_ENDED;
        return 0;
      }
      head.assign(connection.Buffered(), static_cast<std::size_t>(have));
      connection.Consume(have);
      break;
    }
    if (have == 0) deadline.FirstByte();
  }
  connection.SetReceiveTimeout(limit);
  return 1;
}

void ExtendedSource::ReleaseBody() {
  if (!bodyOpen) return;
  if (openingStream) {
    FinishOpeningBytes();
    if (!bodyOpen) return;
  }
  positioned = false;
  // A chunked body's rest is unknown until it has been read; past the range
  // asked for it is normally just the last chunk.
  const bool drain = framing.kind() == http::BodyFraming::Kind::kChunked ||
                     (framing.kind() == http::BodyFraming::Kind::kLength && framing.RawLimit() <= kDrainLimit);
  if (reusable && drain) {
    char scratch[4096];
    std::int64_t drained = 0;
    int got = 0;
    while (bodyOpen && drained <= kDrainLimit && (got = ReceiveData(scratch, sizeof scratch)) > 0) drained += got;
    if (!bodyOpen) return;
  }
  connection.Close();
  bodyOpen = false;
}

}  // namespace ql::source
