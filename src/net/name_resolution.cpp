#include "net/name_resolution.h"

#include <chrono>
#include <condition_variable>
#include <iterator>
#include <map>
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

// The addresses of names resolved lately, so that a host opening many files
// on one server pays for one look-up a minute. Only answers with addresses
// are kept; a failure is asked again at the next call.
struct ResolvedName {
  std::vector<platform::SocketAddress> addresses;
  std::uint32_t when;  // TickCount
};
constexpr std::size_t kKeptNames = 64;

std::mutex namesLock;
// Never destroyed: a look-up may still end on its own thread at exit.
std::map<std::string, ResolvedName>& Names() {
  static auto* names = new std::map<std::string, ResolvedName>;
  return *names;
}

bool Recall(const std::string& host, std::vector<platform::SocketAddress>* out) {
  std::lock_guard<std::mutex> guard(namesLock);
  auto found = Names().find(host);
  if (found == Names().end()) return false;
  if (platform::TickCount() - found->second.when >= kResolvedNameMilliseconds) {
    Names().erase(found);
    return false;
  }
  *out = found->second.addresses;
  return true;
}

void Remember(const std::string& host, const std::vector<platform::SocketAddress>& addresses) {
  if (addresses.empty()) return;
  std::lock_guard<std::mutex> guard(namesLock);
  std::map<std::string, ResolvedName>& names = Names();
  const std::uint32_t now = platform::TickCount();
  for (auto it = names.begin(); it != names.end();)
    it = now - it->second.when >= kResolvedNameMilliseconds ? names.erase(it) : std::next(it);
  if (names.size() >= kKeptNames && names.find(host) == names.end()) names.erase(names.begin());
  names[host] = ResolvedName{addresses, now};
}

// A resolver put in or taken out changes every answer.
void ForgetNames() {
  std::lock_guard<std::mutex> guard(namesLock);
  Names().clear();
}

}  // namespace

ScopedResolver::ScopedResolver(ResolveFunction resolve) {
  {
    std::lock_guard<std::mutex> guard(overrideLock);
    Override() = std::move(resolve);
  }
  ForgetNames();
}

ScopedResolver::~ScopedResolver() {
  {
    std::lock_guard<std::mutex> guard(overrideLock);
    Override() = nullptr;
  }
  ForgetNames();
}

int ResolveAbortable(const std::string& host, std::vector<platform::SocketAddress>* out,
                     const std::function<bool()>& aborted, std::uint32_t timeoutMs) {
  out->clear();
  if (platform::ResolveHost(host.c_str(), true, out) == 0) return 0;
  if (aborted()) return platform::kWsaEintr;
  if (Recall(host, out)) return 0;

  auto lookUp = std::make_shared<LookUp>();
  lookUp->host = host;
  lookUp->resolve = CurrentResolver();
  auto* handOver = new std::shared_ptr<LookUp>(lookUp);
  if (!platform::StartThread(RunLookUp, handOver)) {
    // Without a thread the look-up still happens, only not abortably.
    delete handOver;
    const int result = lookUp->resolve(host, out);
    if (result == 0) Remember(host, *out);
    return result;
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
  if (lookUp->result == 0) Remember(host, *out);
  return lookUp->result;
}

}  // namespace ql::net
