#include "support/tcp_queues.h"

#include <cstdio>
#include <cstdlib>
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

// A row: "slot: LOCAL REMOTE STATE TX_QUEUE:RX_QUEUE ...", both queues
// eight hexadecimal digits.
enum class Column { kSend, kReceive };

Queue QueueOf(const pf::SocketAddressV4& local, const pf::SocketAddressV4& remote, Column column) {
  // The table lists every socket of the machine: megabytes while other test
  // runs leave tens of thousands of connections in TIME_WAIT, and the kernel
  // writes it row by row as it is read, which takes from 100 ms to 2 s under
  // wine on a busy machine. So it is read in pieces only up to the row of
  // this connection, and searched, not parsed.
  std::FILE* file = std::fopen("/proc/net/tcp", "rb");
  if (file == nullptr) return Queue::kUnknown;
  const std::string key = " " + TableAddress(local) + " " + TableAddress(remote) + " ";
  const std::size_t queueAt = key.size() + 3 + (column == Column::kSend ? 0 : 9);  // past the state and its space
  const std::size_t rowPart = queueAt + 8;
  constexpr std::size_t kPiece = 64 * 1024;
  std::string table;
  std::size_t at = std::string::npos;
  bool ended = false;
  while (!ended) {
    const std::size_t searched = table.size() < rowPart ? 0 : table.size() - rowPart;
    table.resize(table.size() + kPiece);
    const std::size_t got = std::fread(&table[table.size() - kPiece], 1, kPiece, file);
    table.resize(table.size() - kPiece + got);
    ended = got < kPiece;
    at = table.find(key, searched);
    if (at != std::string::npos && (ended || at + rowPart <= table.size())) break;
  }
  std::fclose(file);
  if (at == std::string::npos) return Queue::kGone;
  if (at + rowPart > table.size()) return Queue::kUnknown;
  unsigned long queued = std::strtoul(table.substr(at + queueAt, 8).c_str(), nullptr, 16);
  return queued == 0 ? Queue::kEmpty : Queue::kPending;
}

// The states of a row in which its end has not been closed by its program.
constexpr const char* kEstablished = "01";
constexpr const char* kCloseWait = "08";

}  // namespace

int OpenClientEnds(const std::vector<pf::SocketAddressV4>& clients, const pf::SocketAddressV4& server) {
  std::FILE* file = std::fopen("/proc/net/tcp", "rb");
  if (file == nullptr) return -1;
  std::string table;
  char piece[64 * 1024];
  for (std::size_t got; (got = std::fread(piece, 1, sizeof piece, file)) > 0;) table.append(piece, got);
  std::fclose(file);
  int open = 0;
  for (const pf::SocketAddressV4& client : clients) {
    const std::string key = " " + TableAddress(client) + " " + TableAddress(server) + " ";
    const std::size_t at = table.find(key);
    if (at == std::string::npos || at + key.size() + 2 > table.size()) continue;
    const std::string state = table.substr(at + key.size(), 2);
    if (state == kEstablished || state == kCloseWait) ++open;
  }
  return open;
}

Queue SendQueue(const pf::SocketAddressV4& local, const pf::SocketAddressV4& remote) {
  return QueueOf(local, remote, Column::kSend);
}
Queue ReceiveQueue(const pf::SocketAddressV4& local, const pf::SocketAddressV4& remote) {
  return QueueOf(local, remote, Column::kReceive);
}

}  // namespace ql::test
