// Opening: a HEAD request whose 200 gives the length, then a GET for byte 0
// whose 206 shows that the server honours ranges. Each on its own connection.
#include <cstdio>
#include <cstring>

#include "http/content_range.h"
#include "http/partial_answer.h"
#include "http/decimal.h"
#include "http/status_table.h"
#include "http/text.h"
#include "http/url.h"
#include "source/classic_source.h"

namespace ql::source {

// Copies the URL into the source and its ANSI form into ansi (kTextLimit
// bytes). False when either does not fit; nothing is read or written past
// the two buffers.
bool ClassicSource::StoreUrl(const WideChar* text, char* ansi) {
  int length = 0;
  while (text[length] != 0) {
    if (++length >= kUrlCapacity) return false;
  }
  std::memcpy(url, text, (length + 1) * sizeof(WideChar));
  return platform::WideToAnsi(url, ansi, kTextLimit) != 0;
}

// A request of the source's own: the host's extra headers, then the host
// header, which replaces any the extra text had.
void ClassicSource::StartRequest() {
  request = std::make_unique<http::HttpRequest>();
  request->AddHeaders(extraHeaders);
  request->SetVersion("HTTP/1.0");
  request->SetHeader("HOST", hostHeader.c_str());
}

// Composes the current request and sends it on a new connection. 1 when sent;
// otherwise 0 with lastError set: a request too long for its buffer is never
// sent, a failed connection or send leaves the socket error.
int ClassicSource::SendComposed() {
  // Compose writes the terminator itself, so the buffer needs no zero-filling.
  char text[kTextLimit];
  int size = kTextLimit;
  if (!request->Compose(text, &size)) {
    lastError = QL_ERR_REQUEST_TOO_LONG;
    return 0;
  }
  if (SendRequest(text, size) == 1) return 1;
  lastError = platform::SocketError();
  return 0;
}

// A 206 without Content-Range is taken at its word; one with it must start
// at byte 0 and, where both are known, agree with the HEAD's length.
bool ClassicSource::ProbeCoversByteZero() const {
  const std::int64_t known = (capability & QL_CAP_LENGTH) != 0 ? static_cast<std::int64_t>(contentLength) : -1;
  return http::PartialAnswerCoversByteZero(response->GetHeader("Content-Range"), known);
}

int ClassicSource::Open(const WideChar* text, const QL_OpenParams* params) {
  // A URL that does not parse leaves the thread's value as the caller had it,
  // even where runtime code underneath (thread-local lookups) resets it.
  const int callerThreadError = platform::GetThreadError();
  lastError = 0;
  capability = 0;

  char ansi[kTextLimit];
  if (!StoreUrl(text, ansi)) {
    lastError = QL_ERR_URL_TOO_LONG;
    platform::SetThreadError(lastError);
    return 0;
  }
  if (!http::ParseUrl(ansi, address, port, path)) {
    platform::SetThreadError(callerThreadError);
    return 0;
  }
  if (params->extraHeaders != nullptr) extraHeaders = params->extraHeaders;

  char dotted[16];
  platform::InetNtoa(address, dotted);
  char host[260] = {};
  std::snprintf(host, sizeof host, "%s:%d", dotted, static_cast<int>(port));
  hostHeader = host;
  info.SetUrl(url);
  return OpenWithHead();
}

void ClassicSource::RecordResourceFacts() {
  info.SetText(QL_INFO_CONTENT_TYPE, response->GetHeader("Content-Type"));
  info.SetText(QL_INFO_LAST_MODIFIED, response->GetHeader("Last-Modified"));
}

int ClassicSource::OpenWithHead() {
  StartRequest();
  request->SetMethod("HEAD", path.c_str());
  bool answered = SendComposed() == 1;
  if (answered && !ReceiveHead()) {
    lastError = platform::SocketError();
    answered = false;
  }
  return ProbeAfterHead(answered);
}

int ClassicSource::ProbeAfterHead(bool answered) {
  if (answered && response->status != 200) {
    // The table accepts 206, but a HEAD answered that way has no length to give.
    lastError = http::StatusToError(response->status);
    if (lastError == 0) lastError = QL_ERR_STATUS_UNKNOWN;
    NoteRefusedStatus(lastError, response.get());
    answered = false;
  }

  if (answered) {
    RecordResourceFacts();
    // Only a plain decimal is a length: "12abc" or "0x3e8" read as a number
    // would end the resource where it does not end.
    if (http::IsDecimalNumber(response->GetHeader("Content-Length"))) {
      capability |= QL_CAP_LENGTH;
      contentLength = response->ContentLength();
    }
    request->SetRange(0, 0);
    request->SetMethod("GET", path.c_str());
    char probe[kTextLimit];
    int size = kTextLimit;
    if (!request->Compose(probe, &size)) {
      // The HEAD fitted, the 16 bytes of the range do not: a request of this
      // source could never ask for a block, which is no source at all.
      lastError = QL_ERR_REQUEST_TOO_LONG;
      capability = 0;
      answered = false;
    }
    // Whatever else goes wrong with the probe only means the source cannot seek.
    if (answered && SendRequest(probe, size) && ReceiveHead() && response->status == 206 && ProbeCoversByteZero()) {
      capability |= QL_CAP_SEEK;
      std::string coding = response->GetHeader("Transfer-Encoding");
      http::ToLower(coding);
      if (coding == "chunked") chunked = 1;
      // The probe's one body byte is taken and dropped before the close: a
      // socket closed with unread bytes is reset instead of closed in order,
      // which a server may log as a failed answer. It was received, so it
      // counts. A chunked body begins with its size line, not the byte, so
      // it is left to the close.
      if (chunked == 0) {
        char byte;
        if (socket->Recv(&byte, 1, 0) == 1) ++info.bytes;
      }
    }
  }

  platform::SetThreadError(lastError);
  socket->Close();
  return capability != 0 ? 1 : 0;
}

}  // namespace ql::source
