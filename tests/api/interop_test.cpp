// The library against real HTTP servers on loopback: ranges where the server
// honours them, reads in order where it does not, large files and positions
// past 4 GiB.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <random>
#include <string>

#include "api/host.h"
#include "support/real_servers.h"
#include "support/resource.h"
#include "support/temp_dir.h"

namespace ql::test {
namespace {

constexpr std::int64_t kFileLength = 3 * 1024 * 1024 + 123;

class Interop : public testing::TestWithParam<ServerKind> {
 protected:
  void SetUp() override {
    std::string whyNot;
    server_ = RealServer::Start(GetParam(), &whyNot);
    if (!server_) GTEST_SKIP() << whyNot;
    // A server handed over by the environment is shared by tests running at
    // once: each test writes a file of its own.
    const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
    name_ = std::string("interop-") + ServerKindName(GetParam()) + "-" + test->name() + ".bin";
    for (char& c : name_)
      if (c == '/') c = '-';
    ASSERT_TRUE(WritePatternFile(server_->File(name_), kFileLength));
  }
  std::string Url() const { return server_->Url("/" + name_); }
  // For failure messages: the library's last error and what the server logged.
  std::string Why(QL_HANDLE h) const {
    return "last error " + std::to_string(QL_GetLastError(h)) + "\n" + server_->Log();
  }

  std::unique_ptr<RealServer> server_;
  std::string name_;
};

std::string ReadAt(QL_HANDLE h, std::int64_t offset, std::uint32_t length, int toEnd) {
  std::string buffer(length, '\0');
  std::uint32_t count = 0;
  if (QL_ReadURLEx(h, offset, &buffer[0], length, &count, toEnd) != 1)
    return "<failed " + std::to_string(QL_GetLastError(h)) + ">";
  buffer.resize(count);
  return buffer;
}

TEST_P(Interop, OpensWithTheLengthAndTheRangeSupportOfTheServer) {
  OpenedSource source(Url());
  ASSERT_TRUE(source) << Why(nullptr);
  EXPECT_EQ(kFileLength, source.Length());
  EXPECT_EQ(ServesRanges(GetParam()) ? QL_CAP_LENGTH | QL_CAP_SEEK : QL_CAP_LENGTH, source.Capability());
}

TEST_P(Interop, BlocksAtRandomOffsetsEqualTheFile) {
  if (!ServesRanges(GetParam())) GTEST_SKIP() << "the server ignores ranges";
  OpenedSource source(Url());
  ASSERT_TRUE(source) << Why(nullptr);
  std::mt19937_64 random(7);
  for (int i = 0; i < 40; ++i) {
    std::int64_t offset = static_cast<std::int64_t>(random() % kFileLength);
    std::uint32_t length = 1 + static_cast<std::uint32_t>(random() % 70000);
    int toEnd = static_cast<int>(random() % 2);
    std::size_t expected = static_cast<std::size_t>(std::min<std::int64_t>(length, kFileLength - offset));
    SCOPED_TRACE(std::to_string(offset) + "+" + std::to_string(length) + (toEnd ? " to end" : ""));
    ASSERT_EQ(PatternBytes(offset, expected), ReadAt(source.get(), offset, length, toEnd)) << Why(source.get());
    if (toEnd) {  // the next block in order comes from the same connection
      std::int64_t next = offset + static_cast<std::int64_t>(expected);
      std::size_t more = static_cast<std::size_t>(std::min<std::int64_t>(4096, kFileLength - next));
      ASSERT_EQ(PatternBytes(next, more), ReadAt(source.get(), next, 4096, 1)) << Why(source.get());
    }
  }
}

TEST_P(Interop, ReadsInOrderWorkInExactBlocksAndStreaming) {
  for (int toEnd : {0, 1}) {
    SCOPED_TRACE(toEnd);
    OpenedSource source(Url());
    ASSERT_TRUE(source) << Why(nullptr);
    std::int64_t offset = 0;
    for (std::uint32_t length : {1000u, 65536u, 100000u, 7u}) {
      ASSERT_EQ(PatternBytes(offset, length), ReadAt(source.get(), offset, length, toEnd)) << Why(source.get());
      offset += length;
    }
    if (!ServesRanges(GetParam())) {
      std::uint32_t count = 0;
      char byte;
      EXPECT_EQ(0, QL_ReadURLEx(source.get(), 10, &byte, 1, &count, toEnd));
      EXPECT_EQ(QL_ERR_CANNOT_SEEK, source.LastError());
    }
    QL_Close(source.get());
  }
}

TEST_P(Interop, DownloadGivesAnIdenticalFile) {
  TempDir dir;
  std::string target = dir.File("copy.bin");
  QL_OpenParams params = Params();
  ASSERT_EQ(1, QL_DownloadFile(&params, Wide(Url()).data(), Wide(target).data(), nullptr)) << Why(nullptr);
  EXPECT_TRUE(ReadFile(target) == PatternBytes(0, kFileLength));
}

INSTANTIATE_TEST_SUITE_P(Kinds, Interop,
                         testing::Values(ServerKind::kNginx, ServerKind::kLighttpd, ServerKind::kLighttpdStock,
                                         ServerKind::kPythonHttpServer, ServerKind::kQuillonServe),
                         [](const testing::TestParamInfo<ServerKind>& info) {
                           std::string name;
                           for (char c : std::string(ServerKindName(info.param)))
                             if (std::isalnum(static_cast<unsigned char>(c))) name += c;
                           return name;
                         });

// Large resources on nginx: a long download compared byte for byte, and a
// sparse file of 5 GiB whose marks past 4 GiB are read where they are.
class LargeOnNginx : public testing::Test {
 protected:
  void SetUp() override {
    std::string whyNot;
    server_ = RealServer::Start(ServerKind::kNginx, &whyNot);
    if (!server_) GTEST_SKIP() << whyNot;
  }
  std::unique_ptr<RealServer> server_;
};

// Compares the file with the pattern a block at a time, so memory stays flat.
bool EqualsPattern(const std::string& path, std::int64_t length) {
  std::ifstream in(path, std::ios::binary);
  std::string block(1 << 20, '\0');
  std::int64_t offset = 0;
  while (offset < length) {
    std::size_t n = static_cast<std::size_t>(std::min<std::int64_t>(block.size(), length - offset));
    if (!in.read(&block[0], static_cast<std::streamsize>(n))) return false;
    if (block.compare(0, n, PatternBytes(offset, n)) != 0) return false;
    offset += static_cast<std::int64_t>(n);
  }
  return in.peek() == std::char_traits<char>::eof();
}

// A file name of this test run's own: the wine run shares one server root
// between every test program, a test and its switched second run among them,
// and these may run at the same moment.
std::string OwnName(const char* stem) {
  return std::string(stem) + "-" + std::to_string(std::random_device{}()) + ".bin";
}

TEST_F(LargeOnNginx, ADownloadOfHundredsOfMegabytesIsIdentical) {
  constexpr std::int64_t kLength = 300ll * 1024 * 1024 + 17;
  const std::string name = OwnName("interop-large");
  ASSERT_TRUE(WritePatternFile(server_->File(name), kLength));
  TempDir dir;
  std::string target = dir.File("large-copy.bin");
  QL_OpenParams params = Params();
  ASSERT_EQ(1, QL_DownloadFile(&params, Wide(server_->Url("/" + name)).data(), Wide(target).data(), nullptr))
      << "last error " << QL_GetLastError(nullptr) << "\n"
      << server_->Log();
  EXPECT_TRUE(EqualsPattern(target, kLength));
  std::remove(server_->File(name).c_str());
}

TEST_F(LargeOnNginx, PositionsPastFourGibibytesAreRight) {
  constexpr std::int64_t kLength = 5ll * 1024 * 1024 * 1024 + 5;
  const std::string name = OwnName("interop-sparse");
  const std::string path = server_->File(name);
  ASSERT_TRUE(WriteSparseFile(path, kLength));
  const std::int64_t marks[] = {(4ll << 30) - 3, 4ll << 30, (4ll << 30) + 123456789, kLength - 16};
  {
    std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
    for (std::int64_t mark : marks) {
      file.seekp(static_cast<std::streamoff>(mark));
      file.write(PatternBytes(mark, 16).data(), 16);
    }
    ASSERT_TRUE(file.good());
  }
  OpenedSource source(server_->Url("/" + name));
  ASSERT_TRUE(source) << "last error " << QL_GetLastError(nullptr) << "\n" << server_->Log();
  EXPECT_EQ(kLength, source.Length());
  EXPECT_EQ(QL_CAP_LENGTH | QL_CAP_SEEK, source.Capability());
  for (std::int64_t mark : marks) {
    SCOPED_TRACE(mark);
    EXPECT_EQ(PatternBytes(mark, 16), ReadAt(source.get(), mark, 16, 0));
    EXPECT_EQ(mark + 16, source.Position());
  }
  EXPECT_EQ(PatternBytes(kLength - 16, 16) + std::string(), ReadAt(source.get(), kLength - 16, 100, 1));
  std::remove(path.c_str());
}

}  // namespace
}  // namespace ql::test
