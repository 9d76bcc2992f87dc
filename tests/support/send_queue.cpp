#include "support/send_queue.h"

#include <cstdio>
#include <fstream>
#include <cstdlib>
#include <iterator>
#include <string>

namespace ql::test {
namespace {

namespace pf = ql::platform;

// The table prints an address as the 32-bit value in memory order and the
// port in host order, both in hexadecimal: 127.0.0.1:8080 on x86 is
// "0100007F:1F90".
std::string TableAddress(const pf::SocketAddressV4& address) {
  char text[16];
  std::snprintf(text, sizeof text, "%08X:%04X", static_cast<unsigned>(address.address),
                static_cast<unsigned>(pf::NetToHostShort(address.port)));
  return text;
}

}  // namespace

SendQueue SendQueueState(const pf::SocketAddressV4& local, const pf::SocketAddressV4& peer) {
  // Read whole and searched, not parsed: the table lists every socket of the
  // machine, tens of thousands while other test runs leave connections in
  // TIME_WAIT.
  std::ifstream file("/proc/net/tcp", std::ios::binary);
  if (!file) return SendQueue::kUnknown;
  const std::string table((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  // A row: "slot: LOCAL REMOTE STATE TX_QUEUE:RX_QUEUE ...".
  const std::string key = " " + TableAddress(local) + " " + TableAddress(peer) + " ";
  std::size_t at = table.find(key);
  if (at == std::string::npos) return SendQueue::kGone;
  std::size_t queues = at + key.size() + 3;  // past the two-digit state and its space
  if (queues + 8 > table.size()) return SendQueue::kUnknown;
  unsigned long sendQueue = std::strtoul(table.substr(queues, 8).c_str(), nullptr, 16);
  return sendQueue == 0 ? SendQueue::kEmpty : SendQueue::kPending;
}

}  // namespace ql::test
