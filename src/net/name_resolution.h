// Looking a host name up in a way that another thread can cut short, and the
// seam through which tests answer for names instead of the system resolver.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/resolver.h"

namespace ql::net {

// Answers for a name as platform::ResolveHost does: 0 with the addresses in
// out, or a Winsock number.
using ResolveFunction = std::function<int(const std::string& host, std::vector<platform::SocketAddress>* out)>;

// While an object lives, names (never literals) are answered by its function
// instead of the system resolver. One at a time; tests only. A look-up that
// an abort left running keeps its own copy of the function, so what the
// function captures must outlive it (share it rather than point into a frame).
class ScopedResolver {
 public:
  explicit ScopedResolver(ResolveFunction resolve);
  ~ScopedResolver();
  ScopedResolver(const ScopedResolver&) = delete;
  ScopedResolver& operator=(const ScopedResolver&) = delete;
};

// How long the addresses a name resolved to are used before it is looked up
// again.
constexpr std::uint32_t kResolvedNameMilliseconds = 60000;

// The addresses of host, in the resolver's order. Literals are read at once;
// a name's addresses, once it resolved, are kept kResolvedNameMilliseconds
// and given without a look-up meanwhile (a resolver put in or taken out
// forgets them);
// otherwise a name is looked up on a short-lived thread of its own while this call
// waits for the answer and asks aborted() every few milliseconds: once it
// says true, the result is 10004 at once and the look-up's answer, when it
// comes, is thrown away by that thread. A look-up that has not answered
// within timeoutMs (0: no limit) ends the same way, with 11002.
int ResolveAbortable(const std::string& host, std::vector<platform::SocketAddress>* out,
                     const std::function<bool()>& aborted, std::uint32_t timeoutMs = 0);

}  // namespace ql::net
