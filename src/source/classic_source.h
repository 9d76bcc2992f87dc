// The classic engine, behind the fourteen functions of the first interface:
// one HTTP/1.0 request per connection,
// heads parsed as they arrive, body bytes received straight into the host's
// buffer. Opening learns length and seekability; reading asks for exact
// blocks or for everything to the end; downloading streams into a file.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "http/http_request.h"
#include "http/http_response.h"
#include "net/event_socket.h"
#include "source/url_source.h"

namespace ql::source {

// Request texts and response heads are bounded by this many bytes.
constexpr int kTextLimit = kClassicHeadLimit;

// The states a source passes through, read from position, targetPosition
// and positioned:
//   opened     Open learnt length and ranges and closed its connections;
//              position -1, the next read starts at 0.
//   streaming  a request's answer is on the connection (positioned), body
//              delivered up to position; a read from there within the range
//              asked for is served from it.
//   moved      SetPosition put targetPosition elsewhere: the next read asks
//              anew (with a range, or from byte 0 without one).
//   at the end position reached the length: the connection is closed, and
//              reads give 1 with no bytes.
//   after a transport error
//              position and targetPosition -1, no connection: a read fails
//              with QL_ERR_CANNOT_SEEK until the host sets a position.
class ClassicSource : public UrlSource {
 public:
  ClassicSource();
  ~ClassicSource() override;

  // HEAD for the length, then a probe for byte 0 to learn ranges; 1 when
  // either was learnt, 0 with the cause as the thread value (unchanged when
  // the URL does not parse). Leaves no connection open.
  int Open(const WideChar* url, const QL_OpenParams* params) override;
  // Back to a source with no connection: the next read sends a new request.
  void Close() override;
  void Abort() override;
  // 1, or 0 with QL_ERR_POSITION outside the resource, or, where the server
  // gives no ranges, QL_ERR_CANNOT_SEEK for a position a read in order cannot
  // reach.
  int SetPosition(std::int64_t newPosition) override;
  // 1 with the whole block (shortened only by the end) in *count; 0 with
  // lastError: the socket error, an HTTP status's code, QL_ERR_CANNOT_SEEK
  // for an answer that does not start at the position, QL_ERR_BODY_ENDED
  // for a body cut short, QL_ERR_CANCELLED when the host stopped it, and
  // QL_ERR_LENGTH_UNKNOWN without a length. A block cut on the open
  // connection is asked for once more on a new one.
  int Read(char* buffer, std::uint32_t length, std::uint32_t* count, int toEnd) override;
  // 1 when the whole resource is in fileName; 0 with the cause as the
  // thread value, and the file this call made deleted.
  int DownloadFile(const QL_OpenParams* params, const WideChar* url, const WideChar* fileName,
                   QL_HostFunction cancel) override;

  // 1 when a new connection carries all of data; the cause of a 0 is the
  // thread's socket error.
  int SendRequest(const char* data, int length);
  // 1 when a head was read and parsed into a new response; 0 when it was not
  // (cause in the thread's socket error): a receive failed, the head went on
  // for more than one receive timeout after its first byte (10060), it
  // exceeded kTextLimit bytes (-13), or, with pollStop, the host asked to
  // stop before a receive (-5).
  int ReceiveHead(bool pollStop = false);

  int Chunked() const { return chunked; }

 protected:
  // HEAD for the length, then the byte-0 probe for ranges, on the URL parts
  // already stored (path, hostHeader, address and port). 1 when either bit was
  // learnt; the thread value is the cause otherwise.
  int OpenWithHead();
  // The rest of OpenWithHead once its HEAD was sent: answered tells whether
  // response holds the HEAD's answer (lastError holds the cause otherwise).
  int ProbeAfterHead(bool answered);
  // Keeps the facts of the answer that describes the resource for GetInfo
  // (no validator: this source never sends one).
  void RecordResourceFacts();

  bool StoreUrl(const WideChar* text, char* ansi);
  void StartRequest();
  int SendComposed();
  int ReadNewRequest(char* buffer, std::uint32_t length, std::uint32_t* count, int toEnd);
  int ReceiveBody(char* buffer, std::uint32_t length, std::uint32_t* count);
  std::uint32_t Remaining(std::uint32_t length) const;
  // The 206 answer covers exactly what the last request asked for.
  bool PartialAnswerFits() const;
  bool ProbeCoversByteZero() const;
  // 0, or QL_ERR_CANCELLED when cancel asks to stop before a block.
  int PollCancel(QL_HostFunction cancel);
  int DownloadUnknownLength(platform::OutputFile* file, char* buffer, QL_HostFunction cancel);
  // The receive timeout in force: the source's own when positive.
  // Polls the host's callback, and a download's cancel function once a
  // receive timeout has passed since it was last polled.
  bool StopRequested();

  // Made once and kept for the source's life, so that an abort from another
  // thread never races a replacement of the object.
  const std::unique_ptr<net::EventSocket> socket;
  // True from the first request until Close: the connection object is in
  // use. A read goes on on the open connection only when this and positioned
  // both hold, so a source that has sent nothing since its last Close never
  // takes a leftover socket for a stream.
  bool socketMade = false;
  std::unique_ptr<http::HttpRequest> request;
  std::unique_ptr<http::HttpResponse> response;
  std::string extraHeaders;
  std::uint32_t address = 0;  // the server's, network byte order
  std::int32_t port = 80;
  std::string path;
  std::string hostHeader;
  std::string head;
  // Read by the getters from any thread without waiting for a running call.
  std::int64_t rangeStart = 0;
  std::int64_t rangeEnd = 0;
  int chunked = 0;
  // The open connection delivers the resource's bytes from position on: an
  // accepted response of our own request, not an error page or a body that
  // starts somewhere else.
  bool positioned = false;
  // During a download: its cancel function, and when it was last polled.
  QL_HostFunction downloadCancel = nullptr;
  std::uint32_t lastCancelPoll = 0;
};

}  // namespace ql::source
