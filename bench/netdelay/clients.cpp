/*
 * Puts three ways of fetching over HTTP behind the Client calls: Quillon handles, libcurl easy
 * handles and a plain socket connection. A caller opens a URL, reads from it at offsets or in
 * order and closes it, while a download is given its own URL and needs no Open before it. The
 * implementations add requests, connections and bytes to the tally as they go, and leave error
 * untouched when only the deadline ended the work. MakeClient picks the implementation, and
 * InitClients belongs before the first libcurl client.
 */
#include "clients.h"

#include <curl/curl.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <vector>

#include "quillon.h"
#include "wire.h"

namespace netdelay {
namespace {

// Each byte becomes one UTF-16 unit with no UTF-8 decoding, so URLs and file names have to be
// ASCII.
std::u16string Wide(const std::string& text) { return std::u16string(text.begin(), text.end()); }

std::string Describe(std::int32_t code) { return std::to_string(code) + " (" + QL_ErrorText(code) + ")"; }

// The path and query of an http(s)://host:port/... URL, and its port.
void SplitUrl(const std::string& url, std::string* path, int* port, bool* tls) {
  *tls = url.compare(0, 8, "https://") == 0;
  std::size_t hostAt = url.find("//") + 2;
  std::size_t pathAt = url.find('/', hostAt);
  // With no colon this is npos, which is not below pathAt, so the scheme's default port is taken.
  // The same comparison passes over a colon inside the path or query.
  std::size_t colon = url.find(':', hostAt);
  *port = colon < pathAt ? std::atoi(url.c_str() + colon + 1) : (*tls ? 443 : 80);
  *path = url.substr(pathAt);
}

// ---- Quillon ----------------------------------------------------------------

Clock::time_point g_downloadDeadline;
// CancelAtDeadline takes no arguments, so the deadline can reach it only through a global. Sharing
// these two means that one Quillon download at a time may run in the process.
std::uint64_t g_downloadDone = 0;

// Stores the count on each call, so that after a stop Download can still report the last progress
// seen.
std::int32_t QL_CALL StopAtDeadline(std::int64_t done, std::int64_t, void*) {
  g_downloadDone = static_cast<std::uint64_t>(done);
  return Clock::now() >= g_downloadDeadline ? 1 : 0;
}

// The classic call passes no byte count, so g_downloadDone stays 0 and Download reports *done as 0
// for this kind.
std::int32_t QL_CALL CancelAtDeadline() { return Clock::now() >= g_downloadDeadline ? 1 : 0; }

// Holds one handle at a time: Open makes it, the reads use it, and Close takes its counters before
// letting it go. options_ keeps a raw pointer into caFile_, so an object must stay where it was
// made.
class QuillonClient : public Client {
 public:
  QuillonClient(Kind kind, const Target& target) : kind_(kind), caFile_(target.caFile) {
    options_.size = sizeof options_;
    // The classic kind fills options_ as well, but neither QL_Open nor QL_DownloadFile is given
    // it. The extra bits are parsed with base 0, so 16 and 0x10 mean the same.
    options_.flags = kind == Kind::kQuillonExNoReadAhead ? QL_OPEN_NO_READ_AHEAD : 0;
    // For experiments: more QL_OPEN_* bits for every QL_OpenEx client.
    if (const char* extra = std::getenv("QUILLON_NETDELAY_FLAGS"))
      options_.flags |= static_cast<std::uint32_t>(std::strtoul(extra, nullptr, 0));
    // The pointer must come from the member, which lives as long as options_; target belongs to
    // the caller.
    options_.caFile = caFile_.empty() ? nullptr : caFile_.c_str();
  }
  ~QuillonClient() override { Close(); }

  bool Open(const std::string& url) override {
    QL_OpenParams params{};
    std::u16string wide = Wide(url);
    handle_ =
        kind_ == Kind::kQuillonClassic ? QL_Open(wide.c_str(), &params) : QL_OpenEx(wide.c_str(), &params, &options_);
    // A failed open leaves no handle to ask, hence the null one here; ReadAt passes its handle
    // instead.
    if (handle_ == nullptr) error = "open: " + Describe(QL_GetLastError(nullptr));
    return handle_ != nullptr;
  }

  bool ReadAt(std::uint64_t offset, char* buffer, std::uint32_t length) override {
    std::uint32_t count = 0;
    // A short read is a failure too, since callers go on to compare all `length` bytes.
    if (QL_ReadURLEx(handle_, static_cast<std::int64_t>(offset), buffer, length, &count, 0) != 1 || count != length) {
      error = "read: " + Describe(QL_GetLastError(handle_));
      return false;
    }
    return true;
  }

  // Makes one library read per block and looks at the deadline only between blocks, so a slow read
  // can run past it. *done grows only once a block has matched. total has to be a multiple of
  // block, because each read asks for a whole block.
  bool ReadInOrder(std::uint64_t total, std::uint32_t block, const char* expected, Clock::time_point deadline,
                   std::uint64_t* done) override {
    std::vector<char> buffer(block);
    for (*done = 0; *done < total;) {
      if (Clock::now() >= deadline) return false;
      if (!ReadAt(*done, buffer.data(), block)) return false;
      if (std::memcmp(buffer.data(), expected + *done, block) != 0) {
        error = "wrong bytes at " + std::to_string(*done);
        return false;
      }
      *done += block;
    }
    return true;
  }

  void Close() override {
    if (handle_ == nullptr) return;
    // Starting from -1 tells a counter that was never written from a real zero. One unknown
    // request count marks the whole tally as unknown.
    std::int64_t value[3] = {-1, -1, -1};
    const std::int32_t what[3] = {QL_INFO_REQUESTS, QL_INFO_CONNECTIONS, QL_INFO_BYTES};
    // The counters are asked of the handle, so this has to come before QL_Close.
    for (int i = 0; i < 3; ++i) QL_GetInfo(handle_, what[i], &value[i], sizeof value[i], nullptr);
    if (value[0] < 0) tally.known = false;
    tally.requests += value[0];
    tally.connections += value[1];
    tally.bytes += value[2];
    QL_Close(handle_);
    handle_ = nullptr;
  }

  bool Download(const std::string& url, const std::string& file, Clock::time_point deadline,
                std::uint64_t* done) override {
    QL_OpenParams params{};
    g_downloadDeadline = deadline;
    // A download that ends before its first progress call would otherwise report the bytes of the
    // one before.
    g_downloadDone = 0;
    tally.known = false;  // a download has no handle to ask
    std::int32_t result =
        kind_ == Kind::kQuillonClassic
            ? QL_DownloadFile(&params, Wide(url).c_str(), Wide(file).c_str(), CancelAtDeadline)
            : QL_DownloadFileEx(&params, Wide(url).c_str(), Wide(file).c_str(), &options_, StopAtDeadline, nullptr);
    *done = g_downloadDone;
    if (result != 1) {
      // A cancelled download is one stopped by the deadline callbacks, so it returns false without
      // setting error; other codes are real failures.
      std::int32_t code = QL_GetLastError(nullptr);
      if (code != QL_ERR_CANCELLED) error = "download: " + Describe(code);
      return false;
    }
    return true;
  }

 private:
  Kind kind_;
  std::string caFile_;
  QL_OpenOptions options_{};
  QL_HANDLE handle_ = nullptr;
};

// ---- libcurl -----------------------------------------------------------------

struct Into {
  // One struct serves three uses, told apart by the pointer that is set: file for a download,
  // expected for a stream checked in blocks, neither for a single ranged read into the caller's
  // buffer.
  char* buffer;
  std::size_t capacity;
  // For a ranged read the bytes received so far; for a stream the fill of the current block, back
  // to 0 after each check.
  std::size_t got;
  const char* expected;  // for streams: compared block by block
  std::uint32_t block;
  // Bytes handed to file, or bytes in blocks that matched; a part-filled block is not in it.
  std::uint64_t done;
  FILE* file;
  Clock::time_point deadline;
  // Tells a mismatch from other aborts, as libcurl itself only sees a refused write.
  bool wrong;
};

// libcurl hands over pieces of varying size, and returning anything but size * count makes it
// abort the transfer with a write error. The three branches stop a transfer that way.
std::size_t IntoBuffer(char* data, std::size_t size, std::size_t count, void* user) {
  auto* t = static_cast<Into*>(user);
  std::size_t n = size * count;
  if (t->file != nullptr) {
    t->done += n;
    return std::fwrite(data, 1, n, t->file);
  }
  if (t->expected == nullptr) {
    // Refuses a body longer than the range, such as a whole file sent with status 200, before it
    // can overrun the buffer. got never passes capacity, so the subtraction cannot wrap.
    if (n > t->capacity - t->got) return 0;
    std::memcpy(t->buffer + t->got, data, n);
    t->got += n;
    return n;
  }
  // A host taking fixed blocks from libcurl's push: fill one, check it, go on.
  for (std::size_t used = 0; used < n;) {
    // With block 4096, got 4000 and a piece of 300 bytes, this takes 96, checks the full block,
    // then puts the other 204 at the start of the emptied buffer.
    std::size_t take = std::min<std::size_t>(n - used, t->block - t->got);
    std::memcpy(t->buffer + t->got, data + used, take);
    used += take;
    t->got += take;
    if (t->got == t->block) {
      if (std::memcmp(t->buffer, t->expected + t->done, t->block) != 0) {
        t->wrong = true;
        return 0;
      }
      t->done += t->block;
      t->got = 0;
    }
  }
  // The block may be part filled here; got carries the fill over to the next call.
  return n;
}

// libcurl also calls this while no data arrives, so a stalled transfer is stopped as well. Nonzero
// ends it with CURLE_ABORTED_BY_CALLBACK, which Perform does not store as an error.
int StopLate(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return Clock::now() >= static_cast<Into*>(user)->deadline ? 1 : 0;
}

// A kept client makes its easy handle once, so libcurl can send later files over the connection it
// still holds. Otherwise each Open starts with a new handle and therefore a new connection.
// Counting is done per transfer, in Perform.
class CurlClient : public Client {
 public:
  CurlClient(bool kept, const Target& target) : kept_(kept), caFile_(target.caFile) {
    if (kept_) easy_ = Make();
  }
  ~CurlClient() override {
    if (easy_ != nullptr) curl_easy_cleanup(easy_);
  }

  bool Open(const std::string& url) override {
    // Nothing is sent yet: a connect failure shows up in the first read, not here.
    url_ = url;
    if (!kept_) {
      // Frees a handle left from an Open that had no Close after it.
      if (easy_ != nullptr) curl_easy_cleanup(easy_);
      easy_ = Make();
    }
    return easy_ != nullptr;
  }

  bool ReadAt(std::uint64_t offset, char* buffer, std::uint32_t length) override {
    // time_point::max() switches the deadline off for single reads; the timeouts set in Make still
    // hold.
    Into into{buffer, length, 0, nullptr, 0, 0, nullptr, Clock::time_point::max(), false};
    // HTTP ranges include both ends: offset 4096 with length 4096 asks for 4096-8191.
    std::string range = std::to_string(offset) + "-" + std::to_string(offset + length - 1);
    return Perform(url_, range.c_str(), &into) && into.got == length;
  }

  bool ReadInOrder(std::uint64_t total, std::uint32_t block, const char* expected, Clock::time_point deadline,
                   std::uint64_t* done) override {
    std::vector<char> buffer(block);
    // One request streams the whole stretch, and IntoBuffer cuts it into blocks and checks them
    // against expected.
    Into into{buffer.data(), block, 0, expected, block, 0, nullptr, deadline, false};
    std::string range = "0-" + std::to_string(total - 1);
    bool ok = Perform(url_, range.c_str(), &into);
    *done = into.done;
    // Replaces the write error text that Perform has just stored with the start of the block that
    // differed.
    if (into.wrong) error = "wrong bytes at " + std::to_string(into.done);
    return ok && into.done == total;
  }

  // A kept handle survives, since its open connection is what the next file reuses; the destructor
  // frees it.
  void Close() override {
    if (!kept_ && easy_ != nullptr) {
      curl_easy_cleanup(easy_);
      easy_ = nullptr;
    }
  }

  bool Download(const std::string& url, const std::string& file, Clock::time_point deadline,
                std::uint64_t* done) override {
    if (!Open(url)) return false;
    FILE* out = std::fopen(file.c_str(), "wb");
    if (out == nullptr) return false;
    Into into{nullptr, 0, 0, nullptr, 0, 0, out, deadline, false};
    bool ok = Perform(url, nullptr, &into);
    // Closing flushes the buffered bytes, so the caller can compare the file once this returns.
    std::fclose(out);
    *done = into.done;
    Close();
    return ok;
  }

 private:
  CURL* Make() {
    CURL* easy = curl_easy_init();
    if (easy == nullptr) return nullptr;
    if (!caFile_.empty()) curl_easy_setopt(easy, CURLOPT_CAINFO, caFile_.c_str());
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_PROXY, "");  // never a proxy from the environment
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT, 10L);
    curl_easy_setopt(easy, CURLOPT_TIMEOUT, 120L);
    curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, 65536L);
    // Over TLS libcurl could otherwise negotiate HTTP/2; this holds both schemes to HTTP/1.1.
    curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, IntoBuffer);
    curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, StopLate);
    // libcurl calls the progress function only when NOPROGRESS is off. Without this line StopLate
    // would never run and deadlines would have no effect.
    curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
    return easy;
  }

  bool Perform(const std::string& url, const char* range, Into* into) {
    curl_easy_setopt(easy_, CURLOPT_URL, url.c_str());
    // A null range clears the one a kept handle still has from an earlier read, so that a download
    // gets the whole resource.
    curl_easy_setopt(easy_, CURLOPT_RANGE, range);
    // Both callbacks get the same Into: one for where the data goes, the other for its deadline.
    // It only has to live until curl_easy_perform returns, as both pointers are set again before
    // the next transfer.
    curl_easy_setopt(easy_, CURLOPT_WRITEDATA, into);
    curl_easy_setopt(easy_, CURLOPT_XFERINFODATA, into);
    CURLcode code = curl_easy_perform(easy_);
    long connects = 0;
    curl_off_t bytes = 0;
    // Counts connections newly made for this transfer, 0 when one was reused, so the sum is the
    // number opened. Failed and stopped transfers are counted too.
    curl_easy_getinfo(easy_, CURLINFO_NUM_CONNECTS, &connects);
    curl_easy_getinfo(easy_, CURLINFO_SIZE_DOWNLOAD_T, &bytes);
    tally.requests += 1;
    tally.connections += connects;
    tally.bytes += bytes;
    if (code != CURLE_OK && code != CURLE_ABORTED_BY_CALLBACK) error = curl_easy_strerror(code);
    return code == CURLE_OK;
  }

  bool kept_;
  std::string caFile_;
  CURL* easy_ = nullptr;
  std::string url_;
};

// ---- the plain-socket bound ----------------------------------------------------

class SocketClient : public Client {
 public:
  // The TLS context is made only when there is a CA file, so a client meant for https URLs needs a
  // target with one.
  explicit SocketClient(const Target& target) : host_(target.host) {
    if (!target.caFile.empty()) tls_ = std::make_unique<wire::TlsContext>(target.caFile);
  }

  // The connection is kept across files of the same server, as one kept
  // HTTP/1.1 connection would be.
  bool Open(const std::string& url) override {
    SplitUrl(url, &path_, &port_, &https_);
    // The path is already the new one, so the next Get asks for the new file over the old
    // connection. Port and scheme are not compared, so one client has to stay with one server.
    if (connection_ && connection_->ok()) return true;
    connection_ = std::make_unique<wire::Connection>(host_, port_, https_ ? tls_.get() : nullptr);
    tally.connections += 1;
    if (!connection_->ok()) error = "connect failed";
    return connection_->ok();
  }

  bool ReadAt(std::uint64_t offset, char* buffer, std::uint32_t length) override {
    std::size_t got = 0;
    std::int64_t body = 0;
    bool ok = connection_->Get(
        path_, static_cast<std::int64_t>(offset), static_cast<std::int64_t>(offset + length - 1),
        [&](const char* data, std::size_t size) {
          // A piece that would not fit is refused before the copy; got never passes length, so the
          // subtraction cannot wrap.
          if (size > length - got) return false;
          std::memcpy(buffer + got, data, size);
          got += size;
          return true;
        },
        &body);
    // Counted before the result is judged, so a failed read shows in the tally as well.
    Count(body);
    return ok && got == length;
  }

  bool AsksForWholeRuns() const override { return true; }

  bool ReadInOrder(std::uint64_t total, std::uint32_t block, const char* expected, Clock::time_point deadline,
                   std::uint64_t* done) override {
    std::vector<char> buffer(block);
    std::size_t fill = 0;
    *done = 0;
    std::int64_t body = 0;
    bool ok = connection_->Get(
        path_, 0, static_cast<std::int64_t>(total - 1),
        [&](const char* data, std::size_t size) {
          // Cuts the pieces into blocks as IntoBuffer does, with fill carried from one piece to
          // the next by the capture.
          for (std::size_t used = 0; used < size;) {
            std::size_t take = std::min<std::size_t>(size - used, block - fill);
            std::memcpy(buffer.data() + fill, data + used, take);
            used += take;
            fill += take;
            if (fill == block) {
              if (std::memcmp(buffer.data(), expected + *done, block) != 0) return false;
              *done += block;
              fill = 0;
            }
          }
          // Checked once per piece, after its full blocks were added, so the piece that crosses
          // the deadline still counts in *done.
          return Clock::now() < deadline;
        },
        &body);
    Count(body);
    return ok && *done == total;
  }

  // Leaves the connection up for the next Open.
  void Close() override {}

  bool Download(const std::string& url, const std::string& file, Clock::time_point deadline,
                std::uint64_t* done) override {
    // Dropping the connection makes Open connect again, so a download includes the cost of
    // connecting.
    connection_.reset();
    if (!Open(url)) return false;
    FILE* out = std::fopen(file.c_str(), "wb");
    if (out == nullptr) return false;
    *done = 0;
    std::int64_t body = 0;
    bool ok = connection_->Get(
        path_, 0, -1,
        [&](const char* data, std::size_t size) {
          if (std::fwrite(data, 1, size, out) != size) return false;
          *done += size;
          return Clock::now() < deadline;
        },
        &body);
    std::fclose(out);
    Count(body);
    // The deadline may have stopped the body partway, so this connection is not left for a later
    // Open.
    connection_.reset();
    return ok;
  }

 private:
  void Count(std::int64_t body) {
    tally.requests += 1;
    tally.bytes += body;
  }

  std::string host_;
  std::unique_ptr<wire::TlsContext> tls_;
  std::unique_ptr<wire::Connection> connection_;
  std::string path_;
  int port_ = 0;
  bool https_ = false;
};

}  // namespace

bool InitClients() { return curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK; }

std::unique_ptr<Client> MakeClient(Kind kind, const Target& target) {
  switch (kind) {
    case Kind::kQuillonEx:
    case Kind::kQuillonExNoReadAhead:
    case Kind::kQuillonClassic: return std::make_unique<QuillonClient>(kind, target);
    case Kind::kCurlNew: return std::make_unique<CurlClient>(false, target);
    case Kind::kCurlKept: return std::make_unique<CurlClient>(true, target);
    case Kind::kSocket: return std::make_unique<SocketClient>(target);
  }
  // Reached only by a value outside the enum. With no default case, compilers can warn when a new
  // Kind is missing here.
  return nullptr;
}

const char* KindName(Kind kind) {
  switch (kind) {
    case Kind::kQuillonEx: return "QL_OpenEx, defaults";
    case Kind::kQuillonExNoReadAhead: return "QL_OpenEx, NO_READ_AHEAD";
    case Kind::kQuillonClassic: return "QL_Open (classic)";
    case Kind::kCurlNew: return "libcurl, new handle per file";
    case Kind::kCurlKept: return "libcurl, one handle kept";
    case Kind::kSocket: return "plain socket, one connection";
  }
  return "?";
}

// The key is matched by --clients and ends each tag. It must hold no comma, where List splits, and
// no space, ampersand or quote, where ReadAccessLog ends a tag.
const char* KindKey(Kind kind) {
  switch (kind) {
    case Kind::kQuillonEx: return "ex";
    case Kind::kQuillonExNoReadAhead: return "exnra";
    case Kind::kQuillonClassic: return "classic";
    case Kind::kCurlNew: return "curlnew";
    case Kind::kCurlKept: return "curlkept";
    case Kind::kSocket: return "socket";
  }
  return "?";
}

}  // namespace netdelay
