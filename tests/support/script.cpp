/*
 * Records what a server is to do on a connection as a list of steps, doing no input or output
 * itself. The step methods build a Step, fill the fields its kind needs and append it through Add,
 * so the order of the calls is the order of the steps. WithoutReading and HeadTimeout instead set
 * properties of the whole script, so their place in a chain does not matter. Unresponsive and
 * Respond assemble ready-made scripts from these pieces.
 */
#include "support/script.h"

#include <utility>

namespace ql::test {
namespace {

Script::Step Make(Script::StepKind kind) {
  Script::Step step;
  step.kind = kind;
  return step;
}

}  // namespace

Script& Script::Add(Step step) {
  steps_.push_back(std::move(step));
  // The reference keeps a chain on one object. A function returning Script by value copies from
  // it, so a chain may start on a local or a temporary.
  return *this;
}

Script& Script::Send(std::string bytes) {
  Step step = Make(StepKind::kSend);
  step.bytes = std::move(bytes);
  return Add(std::move(step));
}

Script& Script::SendSlowly(std::string bytes, int delayMilliseconds) {
  Step step = Make(StepKind::kSendSlowly);
  step.bytes = std::move(bytes);
  step.milliseconds = delayMilliseconds;
  return Add(std::move(step));
}

Script& Script::SendResource(std::shared_ptr<const Resource> resource, std::int64_t offset, std::int64_t length) {
  Step step = Make(StepKind::kSendResource);
  // The step shares ownership of the resource and stores only the range, so queuing a huge slice
  // copies no bytes.
  step.resource = std::move(resource);
  step.offset = offset;
  step.length = length;
  return Add(std::move(step));
}

Script& Script::SendChunked(std::shared_ptr<const Resource> resource, std::int64_t offset, std::int64_t length,
                            Chunking chunking) {
  Step step = Make(StepKind::kSendChunked);
  step.resource = std::move(resource);
  step.offset = offset;
  step.length = length;
  step.chunking = std::move(chunking);
  return Add(std::move(step));
}

Script& Script::Sleep(int milliseconds) {
  Step step = Make(StepKind::kSleep);
  step.milliseconds = milliseconds;
  return Add(std::move(step));
}

Script& Script::WaitUntilDelivered() { return Add(Make(StepKind::kWaitUntilDelivered)); }
Script& Script::WaitUntilRead() { return Add(Make(StepKind::kWaitUntilRead)); }

Script& Script::Close() { return Add(Make(StepKind::kClose)); }
Script& Script::Reset() { return Add(Make(StepKind::kReset)); }

Script& Script::Silent() {
  Step step = Make(StepKind::kSilent);
  // SilentFor uses the same kind with a duration; -1 marks silence without a set length.
  step.milliseconds = -1;
  return Add(std::move(step));
}

Script& Script::WaitForClientBytes() {
  Step step;
  step.kind = StepKind::kWaitForClientBytes;
  return Add(step);
}

Script& Script::SilentFor(int milliseconds) {
  Step step = Make(StepKind::kSilent);
  step.milliseconds = milliseconds;
  return Add(std::move(step));
}

Script& Script::ReadRequest() { return Add(Make(StepKind::kReadRequest)); }
Script& Script::ServeNextRequest() { return Add(Make(StepKind::kServeNextRequest)); }

Script& Script::WithoutReading() {
  readsRequest_ = false;
  return *this;
}

Script& Script::HeadTimeout(int milliseconds) {
  headTimeout_ = milliseconds;
  return *this;
}

Script Script::Unresponsive() { return Script().WithoutReading().Silent(); }

Script Script::Respond(int status, const std::string& body, const std::string& headers) {
  // The caller's headers are inserted as they are, so each must end in CR LF or it would run into
  // Content-Length. A body of "no" announces 2 bytes.
  std::string head = "HTTP/1.0 " + std::to_string(status) + " Test\r\n" + headers +
                     "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n";
  return Script().Send(head + body).Close();
}

}  // namespace ql::test
