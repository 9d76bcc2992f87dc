#include "support/resource_handler.h"

#include <atomic>
#include <utility>

#include "support/request_head.h"

namespace ql::test {
namespace {

const char* Reason(int status) {
  switch (status) {
    case 200: return "OK";
    case 206: return "Partial Content";
    case 404: return "Not Found";
    case 416: return "Range Not Satisfiable";
    case 501: return "Not Implemented";
    default: return "Test";
  }
}

std::string Head(int status, const ResourceOptions& options, std::int64_t bodyLength, const std::string& more) {
  std::string head = "HTTP/1.0 " + std::to_string(status) + " " + Reason(status) + "\r\n";
  head += "Content-Type: application/octet-stream\r\n";
  if (options.ranges) head += "Accept-Ranges: bytes\r\n";
  if (options.contentLength) head += "Content-Length: " + std::to_string(bodyLength) + "\r\n";
  return head + more + options.extraHeaders + "Connection: close\r\n\r\n";
}

struct ResourceState {
  std::shared_ptr<const Resource> resource;
  ResourceOptions options;
  std::atomic<int> gets{0};

  Script Answer(const std::string& request) {
    Script script;
    if (options.delayMilliseconds > 0) script.Sleep(options.delayMilliseconds);
    RequestHead head = ParseRequestHead(request);
    const std::int64_t length = resource->Length();

    if (options.status != 0) return script.Send(Head(options.status, options, 0, "")).Close();
    if (head.method != "GET" && head.method != "HEAD") {
      return script.Send(Head(501, options, 0, "")).Close();
    }
    if (!options.path.empty() && head.target != options.path) {
      return script.Send(Head(404, options, 0, "")).Close();
    }
    if (head.method == "HEAD") return script.Send(Head(200, options, length, "")).Close();

    const int get = ++gets;
    ByteRange range;
    if (options.ranges && head.HasHeader("range")) range = ParseByteRange(head.Header("range"), length);
    if (range.kind == ByteRange::Kind::kUnsatisfiable) {
      return script.Send(Head(416, options, 0, "Content-Range: bytes */" + std::to_string(length) + "\r\n")).Close();
    }
    std::int64_t first = 0;
    std::int64_t count = length;
    if (range.kind == ByteRange::Kind::kPart) {
      first = range.first;
      count = range.last - range.first + 1;
      script.Send(Head(206, options, count,
                       "Content-Range: bytes " + std::to_string(range.first) + "-" + std::to_string(range.last) + "/" +
                           std::to_string(length) + "\r\n"));
    } else {
      script.Send(Head(200, options, count, ""));
    }
    if (get != options.cutGet || options.cutAfterBytes >= count) {
      return script.SendResource(resource, first, count).Close();
    }
    script.SendResource(resource, first, options.cutAfterBytes);
    switch (options.cut) {
      case ResourceOptions::Cut::kClose: return script.Close();
      // A reset discards what the server has sent but the client has not yet
      // taken in; the bytes before the cut are meant to arrive.
      case ResourceOptions::Cut::kReset: return script.WaitUntilDelivered().Reset();
      case ResourceOptions::Cut::kStall: return script.Silent();
    }
    return script;
  }
};

}  // namespace

std::function<Script(const std::string&, int)> MakeResourceHandler(std::shared_ptr<const Resource> resource,
                                                                   ResourceOptions options) {
  auto state = std::make_shared<ResourceState>();
  state->resource = std::move(resource);
  state->options = std::move(options);
  return [state](const std::string& request, int) { return state->Answer(request); };
}

}  // namespace ql::test
