/*
 * Decides how a scripted server answers each request and writes that decision down as a Script.
 * Answer parses the head, looks for a fault, picks the resource version, fills a Reply from the
 * fault or through Choose, then queues the head, the body and the fate of the connection. Both
 * factories put one ResourceState behind the returned handler, so its copies share the counters.
 * Those are atomic or guarded by a mutex, while the resource and the options stay unchanged once
 * MakeState has set them.
 */
#include "support/resource_handler.h"

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <utility>

#include "support/request_head.h"

namespace ql::test {
namespace {

const char* Reason(int status) {
  switch (status) {
    case 200: return "OK";
    case 206: return "Partial Content";
    case 404: return "Not Found";
    case 408: return "Request Timeout";
    case 416: return "Range Not Satisfiable";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    default: return "Test";
  }
}

// How the client can tell where a body ends.
enum class Framing { kLength, kChunked, kUntilClose };

// One answer before it becomes bytes.
struct Reply {
  int status = 200;
  std::string lines;        // header lines of this answer alone (Content-Range, a fault's own)
  bool validators = false;  // an answer about the resource carries its ETag and Last-Modified
  Framing framing = Framing::kLength;
  bool sendsBody = true;                 // false for HEAD
  std::shared_ptr<const Resource> body;  // null: an empty body
  std::int64_t first = 0;
  std::int64_t count = 0;  // the body's length, also what a HEAD announces
};

// Where and how one answer's body breaks off. Choose fills it from the cutGet options, and a
// kCutBody fault replaces that choice; while inactive, the body goes out whole.
struct Cutting {
  bool active = false;
  std::int64_t afterBytes = 0;
  BodyCut how = BodyCut::kClose;
};

bool IsStrongTag(const std::string& tag) { return !tag.empty() && tag[0] == '"'; }

// An If-Range value still names what is served: the same strong entity tag,
// or exactly the same date. A weak tag never does.
bool IfRangeHolds(const RequestHead& head, const ResourceVersion& version) {
  // Without If-Range there is no condition to fail, so the Range stands.
  if (!head.HasHeader("if-range")) return true;
  const std::string value = head.Header("if-range");
  if (value.compare(0, 2, "W/") == 0) return false;
  // The leading quote tells a tag from a date. Dates are compared as text, so the same instant
  // written differently does not hold.
  if (!value.empty() && value[0] == '"') return IsStrongTag(version.etag) && value == version.etag;
  return !version.lastModified.empty() && value == version.lastModified;
}

// The client's wish for the connection: HTTP/1.1 keeps it unless told
// "close"; HTTP/1.0 closes it unless told "keep-alive".
bool ClientKeepsConnection(const RequestHead& head) {
  // A head that never ended gives no point at which a next request could start.
  if (!head.complete) return false;
  // Tested first, so "close" wins when a value holds both tokens.
  if (HasToken(head.Header("connection"), "close")) return false;
  if (head.version == "HTTP/1.0") return HasToken(head.Header("connection"), "keep-alive");
  return true;
}

struct ResourceState {
  std::shared_ptr<const Resource> resource;
  ResourceOptions options;
  std::atomic<int> gets{0};

  // Numbering for handlers that are not told the server's own numbers.
  std::mutex mutex;
  std::map<int, int> callsOn;
  int calls = 0;

  ServedRequest Number(const std::string& bytes, int connection) {
    ServedRequest request;
    request.bytes = bytes;
    request.connection = connection;
    // Empty bytes take no number, so an empty call between two requests leaves them numbered 1 and
    // 2.
    if (!bytes.empty()) {
      std::lock_guard<std::mutex> guard(mutex);
      // A connection seen for the first time gets a zero entry from the map, so its first request
      // is 1.
      request.onConnection = ++callsOn[connection];
      request.number = ++calls;
    }
    return request;
  }

  const ResourceFault* FaultFor(int number) const {
    // A fault's request field defaults to 0, so without this test an unnumbered request would
    // match a row that was never given a number.
    if (number == 0) return nullptr;
    for (const ResourceFault& fault : options.faults) {
      if (fault.request == number) return &fault;
    }
    return nullptr;
  }

  ResourceVersion VersionFor(int number) const {
    ResourceVersion current{resource, options.etag, options.lastModified};
    // With changeAfterRequests at 2, requests 1 and 2 see the current version and request 3 sees
    // the changed one.
    if (options.changeAfterRequests <= 0 || number <= options.changeAfterRequests) return current;
    ResourceVersion next = options.changed;
    // Only the bytes fall back to the old ones. The validators come from changed even when empty,
    // in which case they are no longer sent.
    if (next.resource == nullptr) next.resource = resource;
    return next;
  }

  Framing BodyFraming() const {
    // Chunked wins over contentLength, so an answer never announces both framings.
    if (options.chunked) return Framing::kChunked;
    return options.contentLength ? Framing::kLength : Framing::kUntilClose;
  }

  // Never chunked, whatever the options say: the body is null here, and SendBody hands a chunked
  // body on without a null test. The count of 0 becomes "Content-Length: 0".
  Reply Bodiless(int status) const {
    Reply reply;
    reply.status = status;
    reply.framing = options.contentLength ? Framing::kLength : Framing::kUntilClose;
    return reply;
  }

  // What a well-behaved server answers, and whether the legacy cut applies.
  Reply Choose(const RequestHead& head, const ResourceVersion& version, Cutting* cutting) {
    // The order sets precedence: a forced status, then the method, then the path. These answers
    // return before the GET count, so they do not use up a cutGet number.
    if (options.status != 0) return Bodiless(options.status);
    if (head.method != "GET" && head.method != "HEAD") return Bodiless(501);
    if (!options.path.empty() && head.target != options.path) return Bodiless(404);

    const std::int64_t length = version.resource->Length();
    Reply reply;
    reply.validators = true;
    reply.framing = BodyFraming();
    reply.body = version.resource;
    reply.count = length;
    // HEAD describes the whole resource even when a Range was sent, and is not counted as a GET.
    if (head.method == "HEAD") {
      reply.sendsBody = false;
      return reply;
    }

    // The atomic increment gives simultaneous GETs distinct numbers. A GET answered 416 below has
    // been counted too.
    const int get = ++gets;
    ByteRange range;
    // Whatever does not begin with a quote counts as a date. Indexing an empty value is defined
    // and gives a null character, so an empty If-Range is refused as well.
    const bool dateRefused = options.datesNeverHold && head.HasHeader("if-range") && head.Header("if-range")[0] != '"';
    const bool ifRangeHolds = options.ignoresIfRange || (IfRangeHolds(head, version) && !dateRefused);
    // If one of these fails, range keeps its kWhole default and the answer is 200 with everything.
    if (options.ranges && head.HasHeader("range") && ifRangeHolds) {
      range = ParseByteRange(head.Header("range"), length);
    }
    if (range.kind == ByteRange::Kind::kUnsatisfiable) {
      Reply refused = Bodiless(416);
      refused.validators = true;
      refused.lines = "Content-Range: bytes */" + std::to_string(length) + "\r\n";
      return refused;
    }
    if (range.kind == ByteRange::Kind::kPart) {
      reply.status = 206;
      reply.first = range.first;
      // Both ends are inclusive: 0-99 is 100 bytes.
      reply.count = range.last - range.first + 1;
      reply.lines = "Content-Range: bytes " + std::to_string(range.first) + "-" + std::to_string(range.last) + "/" +
                    (options.hidesTotal ? std::string("*") : std::to_string(length)) + "\r\n";
    }
    // A cut at or past the end would shorten nothing, so it stays inactive: 100 bytes with
    // cutAfterBytes 100 go out as a normal answer. GETs count from 1, so a cutGet of 0 never
    // matches.
    if (get == options.cutGet && options.cutAfterBytes < reply.count) {
      *cutting = Cutting{true, options.cutAfterBytes, options.cut};
    }
    return reply;
  }

  std::string Head(const Reply& reply, const ResourceVersion& version, const std::string& connection) const {
    // The version follows the options, not what the client sent.
    const bool http11 = options.keepAlive || options.chunked;
    std::string head = std::string(http11 ? "HTTP/1.1 " : "HTTP/1.0 ") + std::to_string(reply.status) + " " +
                       Reason(reply.status) + "\r\n";
    head += "Content-Type: application/octet-stream\r\n";
    if (options.ranges) head += "Accept-Ranges: bytes\r\n";
    if (reply.framing == Framing::kLength) head += "Content-Length: " + std::to_string(reply.count) + "\r\n";
    if (reply.framing == Framing::kChunked) head += "Transfer-Encoding: chunked\r\n";
    head += reply.lines;
    if (reply.validators && !version.etag.empty()) head += "ETag: " + version.etag + "\r\n";
    if (reply.validators && !version.lastModified.empty()) head += "Last-Modified: " + version.lastModified + "\r\n";
    // Nothing adds missing line ends here, so each piece must bring its own CR LF; connection is
    // either a full line or empty.
    return head + options.extraHeaders + connection + "\r\n";
  }

  Script::Chunking Chunking(std::int64_t cutAfterBytes) const {
    Script::Chunking chunking;
    chunking.chunkSize = options.chunkSize;
    chunking.extension = options.chunkExtension;
    chunking.trailer = options.chunkTrailer;
    chunking.cutAfterBytes = cutAfterBytes;
    return chunking;
  }

  // The body, whole or up to the cut (-1: whole).
  void SendBody(Script& script, const Reply& reply, std::int64_t cutAfterBytes, int request) const {
    if (!reply.sendsBody) return;
    if (reply.framing == Framing::kChunked) {
      script.SendChunked(reply.body, reply.first, reply.count, Chunking(cutAfterBytes));
    } else if (reply.body != nullptr) {
      // The minimum keeps a fault's larger afterBytes from running past the chosen range.
      std::int64_t count = cutAfterBytes < 0 ? reply.count : std::min(cutAfterBytes, reply.count);
      const std::int64_t tail = options.heldTail;
      const bool beforeTheEnd = reply.first + count < reply.body->Length();
      const bool holds = options.heldTailUpToRequest == 0 || request <= options.heldTailUpToRequest;
      // With heldTail 10, an answer of bytes 0-99 out of 1000 sends 0-89, waits, then sends 90-99.
      // A range that reaches the resource's end is not held, since a client may have nothing
      // further to ask for. Requiring count > tail keeps the first piece from being empty.
      if (reply.status == 206 && tail > 0 && holds && count > tail && count >= options.heldTailFrom && beforeTheEnd) {
        script.SendResource(reply.body, reply.first, count - tail);
        script.WaitForClientBytes();
        script.SendResource(reply.body, reply.first + count - tail, tail);
      } else {
        script.SendResource(reply.body, reply.first, count);
      }
    }
  }

  Script Answer(const ServedRequest& served) {
    Script script;
    script.HeadTimeout(options.headTimeoutMilliseconds);
    if (options.delayMilliseconds > 0) script.Sleep(options.delayMilliseconds);
    const RequestHead head = ParseRequestHead(served.bytes);
    const ResourceFault* fault = FaultFor(served.number);
    using Kind = ResourceFault::Kind;
    // Both return before Choose, so such a request does not advance the GET count; the delay above
    // still applies.
    if (fault != nullptr && fault->kind == Kind::kResetBeforeAnswer) return script.Reset();
    if (fault != nullptr && fault->kind == Kind::kSilent) return script.Silent();

    const ResourceVersion version = VersionFor(served.number);
    Cutting cutting;
    Reply reply;
    // A status fault bypasses Choose: path, method and forced status play no part, no GET is
    // counted and no validators are sent. Framing stays kLength, so Content-Length appears even
    // when the options turn it off.
    if (fault != nullptr && fault->kind == Kind::kStatus) {
      reply.status = fault->status;
      reply.lines = fault->headers;
      reply.sendsBody = head.method != "HEAD";
      reply.body = std::make_shared<const Resource>(Resource::FromBytes(fault->body));
      reply.count = static_cast<std::int64_t>(fault->body.size());
    } else {
      reply = Choose(head, version, &cutting);
    }
    // Unlike cutGet, this is not compared with the body's length: an afterBytes past the end sends
    // the whole body and still ends the connection by the cut.
    if (fault != nullptr && fault->kind == Kind::kCutBody) cutting = Cutting{true, fault->afterBytes, fault->cut};

    // A body only a close can end, a last request by count, or a fault that
    // says so, all end the connection; a cut or an abrupt close ends it anyway.
    bool keep = options.keepAlive && ClientKeepsConnection(head) &&
                !(reply.sendsBody && reply.framing == Framing::kUntilClose) &&
                !(options.maxRequestsPerConnection > 0 && served.onConnection >= options.maxRequestsPerConnection) &&
                !(fault != nullptr && fault->kind == Kind::kStatus && fault->close);
    std::string connection = "Connection: close\r\n";
    // An HTTP/1.0 client has to be told that the connection stays open; for HTTP/1.1 that is the
    // default and needs no header.
    if (keep) connection = head.version == "HTTP/1.0" ? "Connection: keep-alive\r\n" : "";
    script.Send(Head(reply, version, connection));

    // The head above may already have announced a body, which the client then never gets.
    if (fault != nullptr && fault->kind == Kind::kCloseAfterHead) return script.Close();
    // Each way of cutting returns, so the code after this block deals only with bodies sent in
    // full.
    if (cutting.active) {
      SendBody(script, reply, cutting.afterBytes, served.number);
      switch (cutting.how) {
        case BodyCut::kClose: return script.Close();
        // The bytes before the cut are meant to arrive, and the reset to be
        // met: a reset discards what the client has not yet taken in, and
        // wine reports one that comes before its client read them as an end
        // of stream.
        case BodyCut::kReset: return script.WaitUntilRead().Reset();
        case BodyCut::kStall: return script.Silent();
      }
    }
    SendBody(script, reply, -1, served.number);
    if (fault != nullptr && fault->kind == Kind::kExtraBytes) script.Send(fault->bytes);
    if (!keep) return script.Close();
    // A server whose idle timeout passed closes without a word.
    if (options.closeIdleAfterRequests > 0 && served.onConnection >= options.closeIdleAfterRequests) {
      return script.Close();
    }
    return script.ServeNextRequest();
  }
};

// The state lives behind a shared pointer because its mutex and atomic cannot be copied, while a
// std::function needs a copyable target.
std::shared_ptr<ResourceState> MakeState(std::shared_ptr<const Resource> resource, ResourceOptions options) {
  auto state = std::make_shared<ResourceState>();
  state->resource = std::move(resource);
  state->options = std::move(options);
  return state;
}

}  // namespace

RequestHandler MakeResourceRequestHandler(std::shared_ptr<const Resource> resource, ResourceOptions options) {
  auto state = MakeState(std::move(resource), std::move(options));
  return [state](const ServedRequest& request) { return state->Answer(request); };
}

std::function<Script(const std::string&, int)> MakeResourceHandler(std::shared_ptr<const Resource> resource,
                                                                   ResourceOptions options) {
  auto state = MakeState(std::move(resource), std::move(options));
  // Number releases the mutex before Answer starts, so scripts for several connections can be
  // built at the same time.
  return
      [state](const std::string& request, int connection) { return state->Answer(state->Number(request, connection)); };
}

}  // namespace ql::test
