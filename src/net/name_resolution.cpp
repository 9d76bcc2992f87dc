#include "net/name_resolution.h"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace ql::net {
namespace {

std::mutex overrideLock;
ResolveFunction& Override() {
  static auto* resolve = new ResolveFunction;
  return *resolve;
}

ResolveFunction CurrentResolver() {
  std::lock_guard<std::mutex> guard(overrideLock);
  if (Override()) return Override();
  return [](const std::string& host, std::vector<platform::SocketAddress>* out) {
    return platform::ResolveHost(host.c_str(), false, out);
  };
}

// Shared by the waiting caller and the look-up thread; the last of the two
// to let go frees it, so an abandoned look-up cleans up after itself.
struct LookUp {
  std::string host;
  ResolveFunction resolve;
  std::mutex lock;
  std::condition_variable answered;
  bool done = false;
  int result = 0;
  std::vector<platform::SocketAddress> addresses;
};

unsigned RunLookUp(void* argument) {
  std::unique_ptr<std::shared_ptr<LookUp>> owner(static_cast<std::shared_ptr<LookUp>*>(argument));
  LookUp& lookUp = **owner;
  std::vector<platform::SocketAddress> addresses;
  int result = lookUp.resolve(lookUp.host, &addresses);
  {
    std::lock_guard<std::mutex> guard(lookUp.lock);
    lookUp.result = result;
    lookUp.addresses.swap(addresses);
    lookUp.done = true;
  }
  lookUp.answered.notify_all();
  return 0;
}

}  // namespace

ScopedResolver::ScopedResolver(ResolveFunction resolve) {
  std::lock_guard<std::mutex> guard(overrideLock);
  Override() = std::move(resolve);
}

ScopedResolver::~ScopedResolver() {
  std::lock_guard<std::mutex> guard(overrideLock);
  Override() = nullptr;
}

int ResolveAbortable(const std::string& host, std::vector<platform::SocketAddress>* out,
                     const std::function<bool()>& aborted, std::uint32_t timeoutMs) {
  out->clear();
  if (platform::ResolveHost(host.c_str(), true, out) == 0) return 0;
  if (aborted()) return platform::kWsaEintr;

  auto lookUp = std::make_shared<LookUp>();
  lookUp->host = host;
  lookUp->resolve = CurrentResolver();
  auto* handOver = new std::shared_ptr<LookUp>(lookUp);
  if (!platform::StartThread(RunLookUp, handOver)) {
    // Without a thread the look-up still happens, only not abortably.
    delete handOver;
    return lookUp->resolve(host, out);
  }
  const std::uint32_t started = platform::TickCount();
  std::unique_lock<std::mutex> lock(lookUp->lock);
  while (!lookUp->done) {
    if (aborted()) return platform::kWsaEintr;
    // A resolver that does not answer in time counts as one that did not
    // answer at all: for the moment.
    if (timeoutMs != 0 && platform::TickCount() - started >= timeoutMs) return platform::kWsaTryAgain;
    lookUp->answered.wait_for(lock, std::chrono::milliseconds(platform::kInterruptCheckMilliseconds));
  }
  out->swap(lookUp->addresses);
  return lookUp->result;
}

}  // namespace ql::net
