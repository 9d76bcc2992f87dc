// The extended engine against Apache httpd, whose validators follow a file's
// age: a file changed less than a second before an answer gets a weak ETag,
// and its Last-Modified is then too recent to be a strong validator. Such a
// file must still read like any other; a file replaced while it is read must
// fail the next read that needs a request with -15 and deliver nothing of the
// new version.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <system_error>

#include "api/ex_host.h"
#include "support/loopback_client.h"
#include "support/real_servers.h"
#include "support/resource.h"
#include "support/same_bytes.h"
#include "support/temp_dir.h"

namespace ql::test {
namespace {

namespace fs = std::filesystem;
using std::chrono::minutes;
using std::chrono::seconds;

constexpr std::int64_t kLength = 2 * 1024 * 1024 + 321;
constexpr std::uint32_t kBlock = 4096;
constexpr int kRandomReads = 50;
// A machine too slow to open within the second after the write is given
// another file to open.
constexpr int kFreshAttempts = 3;
constexpr char kGuard = '\xee';

// The bytes of a replacement: none equal to the original at the same offset.
std::string OtherVersion(std::int64_t length) {
  std::string bytes = PatternBytes(0, static_cast<std::size_t>(length));
  for (char& c : bytes) c = static_cast<char>(c ^ 0x5a);
  return bytes;
}

// One QL_ReadURLEx into a buffer filled with kGuard first.
struct Read {
  std::int32_t result = 0;
  std::int32_t error = 0;
  std::uint32_t count = 0;
  std::string buffer;
};

Read ReadBlock(QL_HANDLE h, std::int64_t offset) {
  Read read;
  read.buffer.assign(kBlock, kGuard);
  read.result = QL_ReadURLEx(h, offset, &read.buffer[0], kBlock, &read.count, 0);
  read.error = QL_GetLastError(h);
  return read;
}

// Empty when the read delivered exactly the original's bytes at offset;
// otherwise what it did.
std::string MismatchWithOriginal(const Read& read, std::int64_t offset) {
  const std::size_t expected = static_cast<std::size_t>(std::min<std::int64_t>(kBlock, kLength - offset));
  if (read.result != 1) return "failed with " + std::to_string(read.error);
  if (read.count != expected) return "delivered " + std::to_string(read.count) + " bytes";
  if (read.buffer.compare(0, expected, PatternBytes(offset, expected)) != 0) return "delivered other bytes";
  return "";
}

class ApacheValidation : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::string whyNot;
    server_ = RealServer::Start(ServerKind::kApache, &whyNot).release();
    if (server_ == nullptr) whyNot_ = new std::string(whyNot);
  }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
    delete whyNot_;
    whyNot_ = nullptr;
  }
  void SetUp() override {
    if (server_ == nullptr) GTEST_SKIP() << *whyNot_;
  }

  // A name of this test's own (a handed-over server is shared, also by the
  // same test run with the engine switch on at the same time); with etag
  // false, one that Apache serves without an ETag.
  static std::string Name(bool etag, const std::string& what) {
    static const std::string run = std::to_string(std::random_device{}());
    std::string name = std::string(etag ? "" : kApacheNoETagPrefix) + "apache-" +
                       testing::UnitTest::GetInstance()->current_test_info()->name() + "-" + what + "-" + run +
                       ".bin";
    for (char& c : name)
      if (c == ' ' || c == ',') c = '-';
    return name;
  }
  // Writes the file whole under another name and renames it over name, so an
  // answer Apache is sending keeps the bytes it started with; its time is
  // set age into the past.
  static bool Replace(const std::string& name, const std::string& bytes, seconds age) {
    const std::string path = server_->File(name);
    const std::string written = path + ".new";
    if (!WriteFile(written, bytes)) return false;
    std::error_code error;
    if (age.count() != 0) fs::last_write_time(fs::u8path(written), fs::file_time_type::clock::now() - age, error);
    if (!error) fs::rename(fs::u8path(written), fs::u8path(path), error);
    return !error;
  }
  static std::unique_ptr<OpenedExSource> Open(const std::string& name) {
    auto source = std::make_unique<OpenedExSource>(server_->Url("/" + name));
    if (!*source) return nullptr;
    return source;
  }
  // Writes name and opens it at once, so that Apache's opening answer has a
  // weak ETag (or none) and a Last-Modified too recent to be strong. A HEAD
  // after the open proves it, since a file's validators only grow stronger
  // with age: its Last-Modified is its Date, and its ETag (if any) is weak.
  static std::unique_ptr<OpenedExSource> OpenFresh(const std::string& name, bool etag, std::string* seen) {
    for (int attempt = 0; attempt < kFreshAttempts; ++attempt) {
      if (!Replace(name, PatternBytes(0, kLength), seconds(0))) {
        *seen = "cannot write " + server_->File(name);
        return nullptr;
      }
      auto source = Open(name);
      if (!source) {
        *seen = "the open failed with " + std::to_string(QL_GetLastError(nullptr));
        return nullptr;
      }
      Answer head = ParseAnswer(Exchange(server_->Port(), "HEAD /" + name + " HTTP/1.0\r\nhost:127.0.0.1:" +
                                                              std::to_string(server_->Port()) + "\r\n\r\n")
                                    .bytes);
      const std::string tag = head.head.Header("etag");
      const std::string date = head.head.Header("date");
      *seen = "a HEAD after the open saw Date " + date + ", Last-Modified " + head.head.Header("last-modified") +
              ", ETag " + (tag.empty() ? "none" : tag);
      if (!date.empty() && head.head.Header("last-modified") == date &&
          (etag ? tag.compare(0, 2, "W/") == 0 : tag.empty()))
        return source;
    }
    *seen = "the opening answer was never fresh: " + *seen;
    return nullptr;
  }
  // Apache's request log for the file, with each request's Range and
  // If-Range and each answer's ETag and Last-Modified.
  static std::string Requests(const std::string& name) {
    return "requests for " + name + ":\n" + server_->RequestLines("/" + name + " ");
  }

  static inline RealServer* server_ = nullptr;
  static inline std::string* whyNot_ = nullptr;
};

TEST_F(ApacheValidation, AFileChangedJustBeforeTheOpenReadsAtRandomOffsets) {
  for (bool etag : {true, false}) {
    SCOPED_TRACE(etag ? "weak ETag" : "no ETag");
    const std::string name = Name(etag, "random");
    std::string seen;
    auto source = OpenFresh(name, etag, &seen);
    ASSERT_TRUE(source) << seen << "\n" << Requests(name);
    std::mt19937_64 random(11);
    int failed = 0;
    std::string failures;
    for (int i = 0; i < kRandomReads; ++i) {
      const std::int64_t offset = static_cast<std::int64_t>(random() % static_cast<std::uint64_t>(kLength));
      const std::string mismatch = MismatchWithOriginal(ReadBlock(source->get(), offset), offset);
      if (mismatch.empty()) continue;
      if (++failed <= 5) failures += "  at " + std::to_string(offset) + ": " + mismatch + "\n";
    }
    source.reset();  // Apache logs a request once its answer has ended
    EXPECT_EQ(0, failed) << "of " << kRandomReads << " reads (" << seen << "):\n" << failures << Requests(name);
  }
}

TEST_F(ApacheValidation, AFileReplacedWhileReadFailsTheNextRequestWithNothingOfTheNewVersion) {
  struct Case {
    const char* what;
    bool etag;
    bool fresh;  // opened within the second of its write, else an hour old
    std::int64_t newLength;
  } cases[] = {
      {"settled, same size", true, false, kLength},
      {"settled, other size", true, false, kLength + 1000},
      {"settled without ETag, same size", false, false, kLength},
      {"settled without ETag, other size", false, false, kLength - 1000},
      {"fresh, same size", true, true, kLength},
      {"fresh, other size", true, true, kLength + 1000},
      {"fresh without ETag, same size", false, true, kLength},
      {"fresh without ETag, other size", false, true, kLength - 1000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string name = Name(c.etag, c.what);
    std::string seen;
    std::unique_ptr<OpenedExSource> source;
    if (c.fresh) {
      source = OpenFresh(name, c.etag, &seen);
    } else if (Replace(name, PatternBytes(0, kLength), minutes(60))) {
      source = Open(name);
    }
    if (!source) {
      ADD_FAILURE() << "not opened: " << seen << " " << QL_GetLastError(nullptr) << "\n" << Requests(name);
      continue;
    }
    // The opening bytes, then a block that takes a request of its own.
    std::string before;
    for (std::int64_t offset : {std::int64_t{0}, kLength / 2}) {
      const std::string mismatch = MismatchWithOriginal(ReadBlock(source->get(), offset), offset);
      if (!mismatch.empty()) before += "  before the change, at " + std::to_string(offset) + ": " + mismatch + "\n";
    }
    // The replacement's time is another second than the original's: a fresh
    // file's is set back, a settled file's is now.
    ASSERT_TRUE(Replace(name, OtherVersion(c.newLength), c.fresh ? minutes(10) : minutes(0)));
    // Behind the last block, so neither the opening bytes nor the stream of
    // the last request can serve it.
    const std::int64_t offset = kLength / 4;
    const Read after = ReadBlock(source->get(), offset);
    source.reset();
    EXPECT_TRUE(before.empty()) << before << Requests(name);
    EXPECT_EQ(0, after.result) << Requests(name);
    EXPECT_EQ(QL_ERR_CHANGED, after.error) << Requests(name);
    ASSERT_LE(after.count, kBlock);
    EXPECT_TRUE(SameBytes(after.buffer.substr(0, after.count), PatternBytes(offset, after.count)));
    EXPECT_TRUE(SameBytes(after.buffer.substr(after.count), std::string(kBlock - after.count, kGuard)))
        << "bytes delivered beyond the count";
  }
}

}  // namespace
}  // namespace ql::test
