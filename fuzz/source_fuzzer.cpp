// The whole source against a server that answers whatever the input says:
// QL_Open (or QL_OpenEx), a few reads and seeks, QL_Close, then
// QL_DownloadFile (or QL_DownloadFileEx), through a loopback server whose
// every head, body length and ending (close, reset, silence, or the next
// request on the same connection) comes from the input, answer by answer.
//
// Properties: every result is 0 or 1 and every code a defined one; a read
// that succeeds delivers exactly the resource's bytes for its range, as many
// as the block and the length allow; nothing is written outside the host's
// buffer; positions stay inside the resource; a failed download leaves no
// file and a complete one holds the resource's bytes.
//
// The extended engine differs where it says so: it may open a resource of
// which it knows neither length nor ranges (read in order), stands at byte 0
// after an opening answer that was the whole resource, may learn the length
// from a later answer, and has codes of its own (-14, -15, -18).
//
// The server is honest about bytes and lies about everything else: the body
// of every answer is the resource from the start of the range the request
// asked for, so any wrong byte a read delivers is the library's doing. For
// the extended engine, which undoes the chunked coding, a head says chunked
// only when the server really sends its body in chunks, and a redirect leads
// back to the same server.
//
// Input: a flag byte (bit 0: download after the reads; bit 1: every answer
// in two sends with a pause between; bit 2: the extended engine), then
// records, each a tag byte and its fields (little-endian; fields cut off by
// the end read as 0):
//   'A' the next answer: ending u8 (bits 0-1: 0 close, 1 reset, 2 stay
//       silent until the client leaves, 3 hang up without a byte; bit 2:
//       after a close ending, keep the connection for the next request
//       instead; bit 3: the body in chunks of 2^(bits 4-7) bytes, the head
//       saying so: extended engine only), body length u24, head length u16,
//       head bytes
//   'R' QL_ReadURLEx: position kind u8, position u64, length u24, toEnd u8
//   'N' QL_ReadURL: length u24, toEnd u8
//   'P' QL_SetPosition: position kind u8, position u64
//   'T' QL_SetTimeout: u8, giving 20 to 99 ms
//   'C' callback: u8 receives allowed before it asks to stop (255: none)
//   'K' QL_CloseSocket
//   'D' the download's cancel function: u8 blocks before it stops (255: none)
// Other bytes are skipped. Requests beyond the answers are hung up on.
#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "fuzz_check.h"
#include "platform/platform.h"
#include "quillon.h"

namespace {

namespace pf = ql::platform;

constexpr std::size_t kMaxAnswers = 12;
constexpr std::size_t kMaxSteps = 24;
constexpr std::uint32_t kMaxBody = 200000;
constexpr std::uint32_t kMaxBlock = 0x1ffff;
constexpr std::size_t kHeadLimit = 10240;
constexpr std::size_t kExtendedHeadLimit = 65536;
constexpr std::size_t kGuard = 16;
constexpr char kGuardByte = '\x5c';
// The source's timeout is the host's to set; the open, and every request of
// a download, always wait the default 2500 ms, so their connections are
// never left silent.
constexpr std::int32_t kTimeout = 50;
// The extended source takes its timeouts from its options, its open and
// download's too, so every connection of it may fall silent.
constexpr std::int32_t kExtendedTimeout = 100;
// How often the server's waits come back to look at the stop flag.
constexpr std::uint32_t kPollMilliseconds = 10;
constexpr int kPatienceMilliseconds = 1000;

// The resource's byte at an offset; it depends on every bit of the offset, so
// a block taken from anywhere else shows.
std::uint8_t ResourceByte(std::uint64_t offset) {
  std::uint64_t x = offset * 0x9e3779b97f4a7c15ull;
  return static_cast<std::uint8_t>((x >> 56) ^ (x >> 24) ^ offset);
}

// ---- the input --------------------------------------------------------------

enum class Ending { kClose, kReset, kSilent, kHangUp };

struct Answer {
  Ending ending = Ending::kClose;
  bool keep = false;  // the connection serves the next request
  int chunkSize = 0;  // nonzero: the body in chunks of this size
  std::uint32_t bodyLength = 0;
  std::string head;
};

struct Step {
  char kind = 0;
  int positionKind = 0;
  std::int64_t position = 0;
  std::uint32_t length = 0;
  int toEnd = 0;
  int value = 0;
};

struct Plan {
  bool download = false;
  bool split = false;
  bool extended = false;
  int cancelAfter = 255;
  std::vector<Answer> answers;
  std::vector<Step> steps;
};

class Input {
 public:
  Input(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  bool Done() const { return at_ >= size_; }
  std::uint64_t Number(int bytes) {
    std::uint64_t value = 0;
    for (int i = 0; i < bytes; ++i, ++at_) {
      if (at_ < size_) value |= std::uint64_t(data_[at_]) << (8 * i);
    }
    return value;
  }
  std::string Bytes(std::size_t count) {
    std::size_t from = std::min(at_, size_);
    std::size_t n = std::min(count, size_ - from);
    at_ = from + n;
    return std::string(reinterpret_cast<const char*>(data_ + from), n);
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

Plan Parse(const std::uint8_t* data, std::size_t size) {
  Plan plan;
  Input in(data, size);
  std::uint64_t flags = in.Number(1);
  plan.download = flags & 1;
  plan.split = flags & 2;
  plan.extended = flags & 4;
  while (!in.Done()) {
    char tag = static_cast<char>(in.Number(1));
    Step step;
    step.kind = tag;
    switch (tag) {
      case 'A': {
        Answer answer;
        const int ending = static_cast<int>(in.Number(1));
        answer.ending = static_cast<Ending>(ending % 4);
        answer.keep = answer.ending == Ending::kClose && (ending & 4) != 0;
        if ((ending & 8) != 0) answer.chunkSize = 1 << (ending >> 4);
        answer.bodyLength = static_cast<std::uint32_t>(std::min<std::uint64_t>(in.Number(3), kMaxBody));
        answer.head = in.Bytes(static_cast<std::size_t>(in.Number(2)));
        if (plan.answers.size() < kMaxAnswers) plan.answers.push_back(std::move(answer));
        continue;
      }
      case 'R':
        step.positionKind = static_cast<int>(in.Number(1) % 4);
        step.position = static_cast<std::int64_t>(in.Number(8));
        step.length = static_cast<std::uint32_t>(in.Number(3)) & kMaxBlock;
        step.toEnd = static_cast<int>(in.Number(1) & 1);
        break;
      case 'N':
        step.length = static_cast<std::uint32_t>(in.Number(3)) & kMaxBlock;
        step.toEnd = static_cast<int>(in.Number(1) & 1);
        break;
      case 'P':
        step.positionKind = static_cast<int>(in.Number(1) % 4);
        step.position = static_cast<std::int64_t>(in.Number(8));
        break;
      case 'T':
      case 'C': step.value = static_cast<int>(in.Number(1)); break;
      case 'K': break;
      case 'D': plan.cancelAfter = static_cast<int>(in.Number(1)); continue;
      default: continue;
    }
    if (plan.steps.size() < kMaxSteps) plan.steps.push_back(step);
  }
  return plan;
}

// A position chosen relative to what the source reported.
std::int64_t PositionFor(const Step& step, std::int64_t length) {
  std::uint64_t raw = static_cast<std::uint64_t>(step.position);
  switch (step.positionKind) {
    case 1: return length >= 0 ? static_cast<std::int64_t>(raw % (static_cast<std::uint64_t>(length) + 1)) : 0;
    case 2: return static_cast<std::int64_t>(static_cast<std::uint64_t>(length) - raw % 4096);
    case 3: return static_cast<std::int64_t>(raw % 4096);
    default: return step.position;
  }
}

// ---- the server -------------------------------------------------------------

// Answers connections one after another, in the order the library makes
// them (it closes each connection before it opens the next).
class Server {
 public:
  // download: the answers serve a download, which never sets a timeout.
  Server(const Plan& plan, bool download) : plan_(plan), download_(download) {
    listener_ = pf::SocketOpen(pf::kAfInet, pf::kSockStream, 0);
    pf::SocketAddressV4 address{};
    address.family = pf::kAfInet;
    address.address = pf::InetAddr("127.0.0.1");
    int length = sizeof address;
    FUZZ_REQUIRE(listener_ != pf::kInvalidSocket && pf::SocketBind(listener_, &address, sizeof address) == 0 &&
                 pf::SocketGetName(listener_, &address, &length) == 0 && pf::SocketListen(listener_, 16) == 0);
    port_ = pf::NetToHostShort(address.port);
    thread_ = std::thread([this] { Loop(); });
  }
  ~Server() {
    stop_ = true;
    pf::SocketClose(listener_);  // wakes the accept
    thread_.join();
  }

  std::string Url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/f"; }

 private:
  void Loop() {
    while (!stop_) {
      pf::SocketHandle s = pf::SocketAccept(listener_, nullptr, nullptr);
      if (s == pf::kInvalidSocket) return;
      Serve(s);
    }
  }

  void Serve(pf::SocketHandle s) {
    std::uint32_t poll = kPollMilliseconds;
    pf::SocketSetOption(s, pf::kSolSocket, pf::kSoRcvTimeo, &poll, sizeof poll);
    pf::SocketSetOption(s, pf::kSolSocket, pf::kSoSndTimeo, &poll, sizeof poll);
    // One request after another while the answers keep the connection.
    for (;;) {
      std::string request = ReadRequest(s);
      if (request.empty()) break;
      std::size_t index = next_++;
      Answer answer;
      answer.ending = Ending::kHangUp;
      if (index < plan_.answers.size()) answer = plan_.answers[index];
      // The classic open's two connections and its download's wait the
      // default timeout.
      if (!plan_.extended && answer.ending == Ending::kSilent && (download_ || index < 2)) {
        answer.ending = Ending::kClose;
      }
      if (answer.ending != Ending::kHangUp) SendAnswer(s, answer, RangeStart(request));
      if (answer.keep && !stop_) continue;
      End(s, answer.ending);
      return;
    }
    pf::SocketClose(s);
  }

  void SendAnswer(pf::SocketHandle s, const Answer& answer, std::uint64_t start) {
    const bool chunked = plan_.extended && answer.chunkSize > 0;
    std::string bytes = HeadAsTheLibraryTakesIt(answer.head, chunked);
    // A body behind a head that has not ended would be read as head.
    const std::size_t limit = plan_.extended ? kExtendedHeadLimit : kHeadLimit;
    bool ended = bytes.size() == limit || (bytes.size() >= 4 && bytes.compare(bytes.size() - 4, 4, "\r\n\r\n") == 0);
    if (ended) {
      std::string body;
      for (std::uint32_t i = 0; i < answer.bodyLength; ++i) body.push_back(static_cast<char>(ResourceByte(start + i)));
      bytes += chunked ? Chunked(body, static_cast<std::size_t>(answer.chunkSize)) : body;
    }
    std::size_t first = plan_.split ? bytes.size() / 2 : bytes.size();
    if (SendAll(s, bytes.data(), first) && first < bytes.size()) {
      pf::SleepMilliseconds(1);
      SendAll(s, bytes.data() + first, bytes.size() - first);
    }
  }

  void End(pf::SocketHandle s, Ending ending) {
    switch (ending) {
      case Ending::kReset: {
        struct {
          std::uint16_t onoff, seconds;
        } abortive{1, 0};
        pf::SocketSetOption(s, pf::kSolSocket, pf::kSoLinger, &abortive, sizeof abortive);
        break;
      }
      case Ending::kSilent: WaitForTheClient(s); break;
      case Ending::kClose:
      case Ending::kHangUp:
        pf::SocketShutdown(s, 1);
        WaitForTheClient(s);
        break;
    }
    pf::SocketClose(s);
  }

  static std::string Chunked(const std::string& body, std::size_t size) {
    std::string out;
    for (std::size_t at = 0; at < body.size(); at += size) {
      const std::size_t n = std::min(size, body.size() - at);
      char line[32];
      std::snprintf(line, sizeof line, "%zx\r\n", n);
      out += line;
      out.append(body, at, n);
      out += "\r\n";
    }
    return out + "0\r\n\r\n";
  }

  static bool NameIs(const std::string& line, const char* name) {
    std::size_t n = std::strlen(name);
    if (line.size() <= n) return false;
    for (std::size_t i = 0; i < n; ++i) {
      if (std::tolower(static_cast<unsigned char>(line[i])) != name[i]) return false;
    }
    std::size_t at = n;
    while (at < line.size() && (line[at] == ' ' || line[at] == '\t')) ++at;
    return at < line.size() && line[at] == ':';
  }

  // The library ends a head at its first blank line; what the input writes
  // beyond that would count as body, so it is left out. A head cut at the
  // limit is followed by the body, which makes it too long (-13). For the
  // extended engine the head says chunked exactly when the body comes in
  // chunks, and a Location leads back here.
  std::string HeadAsTheLibraryTakesIt(const std::string& head, bool chunked) const {
    std::size_t end = head.find("\r\n\r\n");
    std::string cut = end == std::string::npos ? head : head.substr(0, end + 4);
    if (plan_.extended) {
      const bool whole = end != std::string::npos;
      std::string lines = whole ? cut.substr(0, cut.size() - 2) : cut;
      std::string kept;
      bool dropping = false;
      for (std::size_t at = 0; at < lines.size();) {
        std::size_t next = lines.find("\r\n", at);
        next = next == std::string::npos ? lines.size() : next + 2;
        std::string line = lines.substr(at, next - at);
        at = next;
        // A line that starts with a blank continues the one before.
        const bool continues = !line.empty() && (line[0] == ' ' || line[0] == '\t') && !kept.empty();
        if (continues ? dropping : NameIs(line, "transfer-encoding")) {
          dropping = true;
          continue;
        }
        dropping = false;
        if (!continues && NameIs(line, "location")) line = "Location: /f\r\n";
        kept += line;
      }
      if (chunked && whole) kept += "Transfer-Encoding: chunked\r\n";
      cut = whole ? kept + "\r\n" : kept;
    }
    const std::size_t limit = plan_.extended ? kExtendedHeadLimit : kHeadLimit;
    if (cut.size() > limit) cut.resize(limit);
    return cut;
  }

  // The first byte the request asks for: its Range value (the classic
  // engine spells it RANGE), or 0 without one.
  static std::uint64_t RangeStart(const std::string& request) {
    std::string lower = request;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::size_t at = lower.find("\r\nrange:");
    if (at == std::string::npos) return 0;
    at += 8;
    while (at < lower.size() && lower[at] == ' ') ++at;
    if (lower.compare(at, 6, "bytes=") != 0) return 0;
    std::uint64_t value = 0;
    for (std::size_t i = at + 6; i < request.size() && request[i] >= '0' && request[i] <= '9'; ++i) {
      value = value * 10 + static_cast<std::uint64_t>(request[i] - '0');
    }
    return value;
  }

  std::string ReadRequest(pf::SocketHandle s) {
    std::string request;
    char buffer[4096];
    for (int waited = 0; !stop_ && waited < kPatienceMilliseconds && request.size() < 64 * 1024;) {
      int r = pf::SocketRecv(s, buffer, sizeof buffer, 0);
      if (r > 0) {
        request.append(buffer, static_cast<std::size_t>(r));
        if (request.find("\r\n\r\n") != std::string::npos) break;
      } else if (r == 0 || pf::SocketError() != pf::kWsaEtimedout) {
        break;
      } else {
        waited += kPollMilliseconds;
      }
    }
    return request;
  }

  bool SendAll(pf::SocketHandle s, const char* data, std::size_t size) {
    std::size_t sent = 0;
    for (int waited = 0; sent < size && !stop_ && waited < kPatienceMilliseconds;) {
      int r = pf::SocketSend(s, data + sent, static_cast<int>(std::min<std::size_t>(size - sent, 65536)), 0);
      if (r > 0) {
        sent += static_cast<std::size_t>(r);
      } else if (r < 0 && pf::SocketError() == pf::kWsaEtimedout) {
        waited += kPollMilliseconds;
      } else {
        return false;
      }
    }
    return sent == size;
  }

  // Until the client closes its end (or goes away), so a close never turns
  // into a reset and silence lasts as long as the client waits.
  void WaitForTheClient(pf::SocketHandle s) {
    char sink[4096];
    for (int waited = 0; !stop_ && waited < kPatienceMilliseconds;) {
      int r = pf::SocketRecv(s, sink, sizeof sink, 0);
      if (r == 0 || (r < 0 && pf::SocketError() != pf::kWsaEtimedout)) return;
      if (r < 0) waited += kPollMilliseconds;
    }
  }

  const Plan& plan_;
  const bool download_;
  pf::SocketHandle listener_ = pf::kInvalidSocket;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::size_t next_ = 0;
  std::thread thread_;
};

// ---- the host ---------------------------------------------------------------

// The extended engine adds too many redirects, a changed resource and a
// Location it cannot follow; with no proxy and no TLS the rest stay out.
bool DefinedCode(std::int32_t code, bool extended) {
  const bool extendedOnly = code == QL_ERR_REDIRECT || code == QL_ERR_CHANGED || code == QL_ERR_BAD_URL;
  return (code <= 0 && code >= QL_ERR_HEAD_TOO_LONG) || (code <= QL_ERR_HTTP_400 && code >= QL_ERR_HTTP_701) ||
         (code >= 10000 && code < 12000) || (extended && extendedOnly);
}

QL_OpenOptions ExtendedOptions() {
  QL_OpenOptions options{};
  options.size = sizeof options;
  options.connectTimeout = 1000;
  options.receiveTimeout = kExtendedTimeout;
  options.proxy = "";
  return options;
}

std::vector<QL_WCHAR> Wide(const std::string& text) {
  std::vector<QL_WCHAR> wide(text.begin(), text.end());
  wide.push_back(0);
  return wide;
}

std::atomic<int> receivesLeft{-1};
std::int32_t QL_CALL StopAfterReceives() { return receivesLeft >= 0 && receivesLeft-- == 0 ? 1 : 0; }
std::atomic<int> blocksLeft{-1};
std::int32_t QL_CALL CancelAfterBlocks() { return blocksLeft >= 0 && blocksLeft-- == 0 ? 1 : 0; }

struct Buffer {
  explicit Buffer(std::uint32_t length) : length(length), bytes(length + 2 * kGuard, kGuardByte) {}
  char* Block() { return bytes.data() + kGuard; }
  bool GuardsIntact() const {
    auto untouched = [](char c) { return c == kGuardByte; };
    return std::all_of(bytes.begin(), bytes.begin() + kGuard, untouched) &&
           std::all_of(bytes.end() - kGuard, bytes.end(), untouched);
  }
  bool HoldsResource(std::int64_t from, std::uint32_t count) const {
    for (std::uint32_t i = 0; i < count; ++i) {
      std::uint8_t expected = ResourceByte(static_cast<std::uint64_t>(from) + i);
      if (static_cast<std::uint8_t>(bytes[kGuard + i]) != expected) return false;
    }
    return true;
  }
  std::uint32_t length;
  std::vector<char> bytes;
};

class Host {
 public:
  Host(QL_HANDLE h, bool extended) : h_(h), extended_(extended) {
    Learn();
    // The extended engine also opens what it can only read in order, and an
    // opening answer that was the whole resource leaves it at byte 0.
    FUZZ_REQUIRE(capability_ >= (extended ? 0 : 1) && capability_ <= 3);
    const std::int64_t position = Position();
    FUZZ_REQUIRE(position == -1 || (extended && position == 0 && (capability_ & QL_CAP_SEEK) == 0));
    if (!extended) FUZZ_REQUIRE(QL_SetTimeout(h, kTimeout) == 1);
  }

  void Run(const Step& step) {
    switch (step.kind) {
      case 'R': ReadEx(PositionFor(step, length_), step.length, step.toEnd); break;
      case 'N': Read(step.length, step.toEnd); break;
      case 'P': SetPosition(PositionFor(step, length_)); break;
      case 'T': FUZZ_REQUIRE(QL_SetTimeout(h_, 20 + step.value % 80) == 1); break;
      case 'C':
        receivesLeft = step.value == 255 ? -1 : step.value;
        FUZZ_REQUIRE(QL_SetCallBack(h_, step.value == 255 ? nullptr : StopAfterReceives) == 1);
        break;
      case 'K': QL_CloseSocket(h_); break;
    }
    Learn();
    std::int64_t position = Position();
    FUZZ_REQUIRE(position == -1 || (position >= 0 && (!LengthKnown() || position <= length_)));
  }

 private:
  // The extended engine learns the length from a later answer too; what it
  // knows never changes once known.
  void Learn() {
    std::int32_t capability = -1;
    std::int64_t length = -1;
    FUZZ_REQUIRE(QL_GetCapability(h_, &capability) == 1 && QL_GetContentLength(h_, &length) == 1);
    if (capability_ >= 0 && (capability_ & QL_CAP_LENGTH) != 0) FUZZ_REQUIRE(length == length_);
    if (!extended_ && capability_ >= 0) FUZZ_REQUIRE(capability == capability_);
    capability_ = capability;
    length_ = length;
  }
  // A classic source's length is 0 when unknown, and positions beyond it
  // are refused; an extended source without a length reads in order.
  bool LengthKnown() const { return !extended_ || (capability_ & QL_CAP_LENGTH) != 0; }

  std::int64_t Position() const {
    std::int64_t position = -2;
    FUZZ_REQUIRE(QL_GetCurrentPosition(h_, &position) == 1);
    return position;
  }

  // A block delivered from `from`: the resource's bytes, all the block asked
  // for or all that is left, and the position behind them.
  void CheckDelivered(const Buffer& buffer, std::int64_t from, std::uint32_t count) {
    if (count == 0) return;
    Learn();
    FUZZ_REQUIRE(from >= 0);
    if (LengthKnown()) {
      FUZZ_REQUIRE(from < length_);
      FUZZ_REQUIRE(count == buffer.length || count == length_ - from);
    }
    FUZZ_REQUIRE(buffer.HoldsResource(from, count));
    FUZZ_REQUIRE(Position() == from + count);
  }

  // 0 and 1 only; a failure always names its cause.
  void CheckResult(std::int32_t result) {
    FUZZ_REQUIRE(result == 0 || result == 1);
    std::int32_t code = QL_GetLastError(h_);
    FUZZ_REQUIRE(DefinedCode(code, extended_));
    if (result == 0) FUZZ_REQUIRE(code != 0);
  }

  void ReadEx(std::int64_t position, std::uint32_t length, int toEnd) {
    Buffer buffer(length);
    std::uint32_t count = 0;
    std::int32_t result = QL_ReadURLEx(h_, position, buffer.Block(), length, &count, toEnd);
    FUZZ_REQUIRE(buffer.GuardsIntact());
    const bool outside = position < 0 || (LengthKnown() && position > length_);
    CheckResult(result);
    if (outside) FUZZ_REQUIRE(result == 0 && QL_GetLastError(h_) == QL_ERR_POSITION);
    known_ = result == 1;
    if (result == 1) {
      FUZZ_REQUIRE(count <= length);
      CheckDelivered(buffer, position, count);
      target_ = position + count;
    }
  }

  void Read(std::uint32_t length, int toEnd) {
    Buffer buffer(length);
    std::uint32_t count = 0;
    std::int32_t result = QL_ReadURL(h_, buffer.Block(), length, &count, toEnd);
    FUZZ_REQUIRE(buffer.GuardsIntact());
    CheckResult(result);
    if (result == 1) {
      FUZZ_REQUIRE(count <= length);
      std::int64_t from = count > 0 ? Position() - count : target_;
      if (known_) FUZZ_REQUIRE(from == target_);
      CheckDelivered(buffer, from, count);
      target_ = from + count;
      known_ = known_ || count > 0;
    } else {
      known_ = false;
    }
  }

  void SetPosition(std::int64_t position) {
    std::int32_t result = QL_SetPosition(h_, position);
    FUZZ_REQUIRE(result == 0 || result == 1);
    std::int32_t code = QL_GetLastError(h_);
    FUZZ_REQUIRE(result == 1 ? code == 0 : (code == QL_ERR_POSITION || code == QL_ERR_CANNOT_SEEK));
    if (position < 0 || (LengthKnown() && position > length_)) FUZZ_REQUIRE(result == 0 && code == QL_ERR_POSITION);
    if (result == 1) {
      target_ = position;
      known_ = true;
    }
  }

  QL_HANDLE h_;
  const bool extended_;
  std::int32_t capability_ = -1;
  std::int64_t length_ = 0;
  std::int64_t target_ = 0;  // where the next QL_ReadURL starts, while known_
  bool known_ = true;
};

// A folder of the process's own, so that what a download leaves beside its
// file is seen.
std::filesystem::path DownloadFolder() {
  static const std::filesystem::path path = [] {
    std::error_code error;
    std::filesystem::path dir =
        std::filesystem::temp_directory_path(error) / ("quillon-source-fuzz-" + std::to_string(std::random_device()()));
    std::filesystem::create_directories(dir, error);
    return dir;
  }();
  return path;
}

std::atomic<int> progressLeft{-1};
std::int32_t QL_CALL StopAfterProgress(std::int64_t done, std::int64_t total, void*) {
  FUZZ_REQUIRE(done >= 0 && (total == -1 || (total >= 0 && done <= total)));
  return progressLeft >= 0 && progressLeft-- == 0 ? 1 : 0;
}

void Download(const Plan& plan) {
  Server server(plan, true);
  const std::filesystem::path file = DownloadFolder() / "copy.bin";
  std::error_code error;
  std::filesystem::remove(file, error);
  QL_OpenParams params{0, 0, 0, nullptr};
  std::int32_t result;
  if (plan.extended) {
    const QL_OpenOptions options = ExtendedOptions();
    progressLeft = plan.cancelAfter == 255 ? -1 : plan.cancelAfter;
    result = QL_DownloadFileEx(&params, Wide(server.Url()).data(), Wide(file.string()).data(), &options,
                               plan.cancelAfter == 255 ? nullptr : StopAfterProgress, nullptr);
  } else {
    blocksLeft = plan.cancelAfter == 255 ? -1 : plan.cancelAfter;
    result = QL_DownloadFile(&params, Wide(server.Url()).data(), Wide(file.string()).data(),
                             plan.cancelAfter == 255 ? nullptr : CancelAfterBlocks);
  }
  std::int32_t code = QL_GetLastError(nullptr);
  FUZZ_REQUIRE(result == 0 || result == 1);
  FUZZ_REQUIRE(DefinedCode(code, plan.extended));
  // Nothing but the file itself, and that only after a success: a failed
  // download deletes what it made, its temporary file included.
  std::size_t entries = 0;
  for (std::filesystem::directory_iterator it(DownloadFolder(), error), end; !error && it != end; it.increment(error)) {
    ++entries;
  }
  FUZZ_REQUIRE(entries == (result == 1 ? 1u : 0u));
  if (result == 0) {
    FUZZ_REQUIRE(!std::filesystem::exists(file, error));
    return;
  }
  // A success keeps the thread value a recovered receive left (as Winsock
  // does), so only the file is looked at.
  std::ifstream in(file, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  in.close();
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    FUZZ_REQUIRE(static_cast<std::uint8_t>(bytes[i]) == ResourceByte(i));
  }
  std::filesystem::remove(file, error);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  FUZZ_REQUIRE(pf::StartNetworking());
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const Plan plan = Parse(data, size);
  {
    Server server(plan, false);
    QL_OpenParams params{0, 0, 0, nullptr};
    const QL_OpenOptions options = ExtendedOptions();
    QL_HANDLE h = plan.extended ? QL_OpenEx(Wide(server.Url()).data(), &params, &options)
                                : QL_Open(Wide(server.Url()).data(), &params);
    std::int32_t code = QL_GetLastError(nullptr);
    FUZZ_REQUIRE(DefinedCode(code, plan.extended));
    if (h != nullptr) {
      FUZZ_REQUIRE(code == 0);
      Host host(h, plan.extended);
      for (const Step& step : plan.steps) host.Run(step);
      QL_Close(h);
      std::int32_t capability;
      FUZZ_REQUIRE(QL_GetCapability(h, &capability) == QL_ERR_INVALID_HANDLE);
    }
  }
  if (plan.download) Download(plan);
  return 0;
}
