/*
 * Builds fault descriptions as plain data. Each factory starts from Make, which sets the request
 * number and the kind, then fills the fields that kind uses; the others keep their struct
 * defaults. The resource handler later matches a fault to a request by its number.
 */
#include "support/resource_fault.h"

#include <utility>

namespace ql::test {
namespace {

ResourceFault Make(int request, ResourceFault::Kind kind) {
  ResourceFault fault;
  fault.request = request;
  fault.kind = kind;
  return fault;
}

}  // namespace

ResourceFault ResourceFault::Status(int request, int status, std::string headers, std::string body) {
  // close keeps its default of false here, so a caller who wants the connection ended after this
  // answer sets it on the returned value.
  ResourceFault fault = Make(request, Kind::kStatus);
  fault.status = status;
  fault.headers = std::move(headers);
  fault.body = std::move(body);
  return fault;
}

ResourceFault ResourceFault::CutBody(int request, std::int64_t afterBytes, BodyCut cut) {
  ResourceFault fault = Make(request, Kind::kCutBody);
  fault.afterBytes = afterBytes;
  fault.cut = cut;
  return fault;
}

ResourceFault ResourceFault::CloseAfterHead(int request) { return Make(request, Kind::kCloseAfterHead); }

ResourceFault ResourceFault::ExtraBytes(int request, std::string bytes) {
  ResourceFault fault = Make(request, Kind::kExtraBytes);
  fault.bytes = std::move(bytes);
  return fault;
}

ResourceFault ResourceFault::ResetBeforeAnswer(int request) { return Make(request, Kind::kResetBeforeAnswer); }
ResourceFault ResourceFault::Silent(int request) { return Make(request, Kind::kSilent); }

}  // namespace ql::test
