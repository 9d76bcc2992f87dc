// Downloading into a file: the bytes in order, block by block, and the file
// gone again whenever the download did not complete.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <string>

#include "api/host.h"
#include "support/temp_dir.h"
#include "support/test_server.h"

namespace ql::test {
namespace {

bool Exists(const std::string& path) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file) std::fclose(file);
  return file != nullptr;
}

struct Download {
  TempDir dir;
  TestServer server;
  std::string file = dir.File("out.bin");

  std::int32_t Run(const std::string& path, QL_HostFunction cancel = nullptr, const std::string& target = "") {
    QL_OpenParams params = Params();
    return QL_DownloadFile(&params, Wide(server.Url(path)).data(), Wide(target.empty() ? file : target).data(), cancel);
  }
  std::size_t ReadRequests() const { return server.Requests().size() - 2; }
};

TEST(HttpDownload, TheFileHoldsTheResourceForEveryBlockBoundary) {
  for (std::int64_t length : {1, 65535, 65536, 65537, 300000}) {
    SCOPED_TRACE(length);
    Download d;
    auto resource = std::make_shared<Resource>(Resource::Pattern(length));
    d.server.ServeResource(resource);
    ASSERT_EQ(1, d.Run("/f"));
    EXPECT_EQ(0, QL_GetLastError(nullptr));
    EXPECT_EQ(resource->Bytes(0, static_cast<std::size_t>(length)), ReadFile(d.file));
    EXPECT_EQ(1u, d.ReadRequests()) << "one streaming request";
  }
}

TEST(HttpDownload, AnEmptyResourceGivesAnEmptyFile) {
  Download d;
  d.server.ServeResource(std::string());
  ASSERT_EQ(1, d.Run("/empty"));
  EXPECT_TRUE(Exists(d.file));
  EXPECT_EQ("", ReadFile(d.file));
  EXPECT_EQ(0u, d.ReadRequests());
}

TEST(HttpDownload, AResourceOfUnknownLengthIsReadUntilTheServerCloses) {
  Download d;
  auto resource = std::make_shared<Resource>(Resource::Pattern(200000));
  ResourceOptions options;
  options.contentLength = false;
  d.server.ServeResource(resource, options);
  ASSERT_EQ(1, d.Run("/unknown"));
  EXPECT_EQ(resource->Bytes(0, 200000), ReadFile(d.file));
  auto requests = d.server.Requests();
  EXPECT_EQ("GET /unknown HTTP/1.0\r\nhost:" + d.server.HostAndPort() + "\r\n\r\n", requests.back());
}

std::atomic<int> cancelCalls{0};
std::int32_t QL_CALL CancelAtOnce() { return ++cancelCalls > 0; }
std::int32_t QL_CALL CancelOnThirdBlock() { return ++cancelCalls >= 3; }

TEST(HttpDownload, TheCancelFunctionStopsBeforeABlockAndTheFileIsGone) {
  for (QL_HostFunction cancel : {CancelAtOnce, CancelOnThirdBlock}) {
    Download d;
    d.server.ServeResource(std::make_shared<Resource>(Resource::Pattern(500000)));
    cancelCalls = 0;
    EXPECT_EQ(0, d.Run("/c", cancel));
    EXPECT_EQ(QL_ERR_CANCELLED, QL_GetLastError(nullptr));
    EXPECT_FALSE(Exists(d.file));
  }
  EXPECT_EQ(3, cancelCalls.load()) << "polled once before each block";
}

TEST(HttpDownload, AFileThatCannotBeOpenedStopsBeforeAnyRequest) {
  Download d;
  d.server.ServeResource(std::string(10, 'x'));
  EXPECT_EQ(0, d.Run("/x", nullptr, d.dir.File("missing/dir/out.bin")));
  EXPECT_EQ(QL_ERR_FILE_OPEN, QL_GetLastError(nullptr));
  EXPECT_EQ(0, d.server.Connections());
}

TEST(HttpDownload, AFailedOpenLeavesNoFileAndItsCode) {
  Download d;
  d.server.Expect(Script::Respond(404, "no"));
  EXPECT_EQ(0, d.Run("/missing"));
  EXPECT_EQ(QL_ERR_HTTP_404, QL_GetLastError(nullptr));
  EXPECT_FALSE(Exists(d.file));
}

TEST(HttpDownload, ADroppedConnectionResumesWhereRangesWorkAndFailsWhereNot) {
  for (bool ranges : {true, false}) {
    SCOPED_TRACE(ranges);
    Download d;
    auto resource = std::make_shared<Resource>(Resource::Pattern(300000));
    ResourceOptions options;
    options.ranges = ranges;
    options.cutGet = ranges ? 2 : 2;
    options.cutAfterBytes = 100000;
    options.cut = ResourceOptions::Cut::kReset;
    d.server.ServeResource(resource, options);
    if (ranges) {
      ASSERT_EQ(1, d.Run("/drop"));
      EXPECT_EQ(0, QL_GetLastError(nullptr)) << "a completed download reports no error";
      EXPECT_EQ(resource->Bytes(0, 300000), ReadFile(d.file));
    } else {
      EXPECT_EQ(0, d.Run("/drop"));
      EXPECT_EQ(QL_ERR_CANNOT_SEEK, QL_GetLastError(nullptr));
      EXPECT_FALSE(Exists(d.file));
    }
  }
}

TEST(HttpDownload, ADownloadLeavesAnOpenHandleForTheSameUrlAlone) {
  Download d;
  auto resource = std::make_shared<Resource>(Resource::Pattern(5000));
  d.server.ServeResource(resource);
  OpenedSource source(d.server.Url("/same"));
  ASSERT_TRUE(source);
  std::string buffer(100, '\0');
  std::uint32_t count = 0;
  ASSERT_EQ(1, QL_ReadURL(source.get(), &buffer[0], 100, &count, 1));
  ASSERT_EQ(1, d.Run("/same"));
  EXPECT_EQ(100, source.Position());
  ASSERT_EQ(1, QL_ReadURL(source.get(), &buffer[0], 100, &count, 1));
  EXPECT_EQ(resource->Bytes(100, 100), buffer);
  QL_Close(source.get());
  std::int32_t capability;
  EXPECT_EQ(QL_ERR_INVALID_HANDLE, QL_GetCapability(source.get(), &capability)) << "one reference only";
}

// Without a plain decimal length the resource ends where the server closes,
// not at the number an atoi-style reading makes of the value.
TEST(HttpDownload, ALengthThatIsNotADecimalStreamsToTheServersClose) {
  for (const char* length : {"abc", "0x3e8", "12abc"}) {
    SCOPED_TRACE(length);
    Download d;
    std::string head = std::string("HTTP/1.0 200 OK\r\nContent-Length: ") + length + "\r\n\r\n";
    std::string body = PatternBytes(0, 1000);
    d.server.Expect(Script().Send(head).Close());
    d.server.Expect(Script().Send("HTTP/1.0 206 Partial Content\r\n\r\nx").Close());
    d.server.Expect(Script().Send(head + body).Close());
    ASSERT_EQ(1, d.Run("/odd"));
    EXPECT_EQ(body, ReadFile(d.file));
  }
}

std::int32_t QL_CALL CancelOnSecondPoll() { return ++cancelCalls >= 2; }

// A block the server trickles out is not one poll for as long as it lasts:
// cancel is asked again once a receive timeout has passed since it last was.
TEST(HttpDownload, ABlockThatTricklesStillPollsTheCancelFunction) {
  Download d;
  const std::string head = "HTTP/1.0 200 OK\r\nContent-Length: 100\r\n\r\n";
  d.server.Expect(Script().Send(head).Close());
  d.server.Expect(Script().Send(head + PatternBytes(0, 100)).Close());  // no ranges
  d.server.Expect(Script().Send(head).SendSlowly(PatternBytes(0, 40), 300).Close());
  cancelCalls = 0;
  EXPECT_EQ(0, d.Run("/trickle", CancelOnSecondPoll));
  EXPECT_EQ(QL_ERR_CANCELLED, QL_GetLastError(nullptr));
  EXPECT_EQ(2, cancelCalls.load());
  EXPECT_FALSE(Exists(d.file));
}

// What the failed download finds at its path is not necessarily what it
// made: a file put there meanwhile stays, and so does the one moved away.
std::string swapPath;
std::string swapAside;
std::int32_t QL_CALL SwapTheFileAndCancel() {
  std::error_code error;
  std::filesystem::rename(swapPath, swapAside, error);
  WriteFile(swapPath, "theirs");
  return error ? 0 : 1;
}

TEST(HttpDownload, AFailedDownloadLeavesAFileSwappedInAlone) {
  Download d;
  d.server.ServeResource(std::make_shared<Resource>(Resource::Pattern(5000)));
  swapPath = d.file;
  swapAside = d.dir.File("moved.bin");
  EXPECT_EQ(0, d.Run("/swap", SwapTheFileAndCancel));
  EXPECT_EQ(QL_ERR_CANCELLED, QL_GetLastError(nullptr));
  EXPECT_EQ("theirs", ReadFile(d.file));
  EXPECT_TRUE(Exists(swapAside));
}

TEST(HttpDownload, AFailedDownloadThroughASymbolicLinkDeletesNeitherLinkNorTarget) {
  Download d;
  std::string target = d.dir.File("target.bin");
  std::string link = d.dir.File("link.bin");
  ASSERT_TRUE(WriteFile(target, "old"));
  std::error_code error;
  std::filesystem::create_symlink(target, link, error);
  if (error) GTEST_SKIP() << "no symbolic links here: " << error.message();
  d.server.Expect(Script::Respond(404, "no"));
  EXPECT_EQ(0, d.Run("/missing", nullptr, link));
  EXPECT_EQ(QL_ERR_HTTP_404, QL_GetLastError(nullptr));
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  EXPECT_TRUE(Exists(target));
}

#if !defined(_WIN32)
// A FIFO is written like a file but never deleted, and opening one never
// waits for a reader.
struct Fifo {
  Download d;
  std::string path = d.dir.File("pipe");
  Fifo() { EXPECT_EQ(0, std::system(("mkfifo '" + path + "'").c_str())); }
  bool StillAFifo() const { return std::filesystem::is_fifo(path); }
  // A reader that takes `limit` bytes, then closes its end. Opened for
  // reading and writing, its end opens at once and is there before the
  // download looks for a reader.
  std::future<std::string> Reader(std::size_t limit) {
    auto end = std::make_shared<std::fstream>(path, std::ios::in | std::ios::out | std::ios::binary);
    EXPECT_TRUE(end->is_open());
    return std::async(std::launch::async, [end, limit] {
      std::string got(limit, '\0');
      end->read(&got[0], static_cast<std::streamsize>(limit));
      got.resize(static_cast<std::size_t>(end->gcount()));
      end->close();
      return got;
    });
  }
  // Feeds a reader still waiting for bytes, so no thread outlives the test.
  void Release(std::future<std::string>& reader, std::size_t limit) const {
    if (reader.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
      std::ofstream feed(path, std::ios::binary);
      feed << std::string(limit, 'f');
    }
  }
  std::pair<std::int32_t, std::int32_t> Run(const std::string& urlPath) {
    std::int32_t result = d.Run(urlPath, nullptr, path);
    return {result, QL_GetLastError(nullptr)};
  }
};

TEST(HttpDownload, AFifoWithoutAReaderFailsToOpenAtOnce) {
  Fifo f;
  f.d.server.ServeResource(std::string(10, 'x'));
  auto download = std::async(std::launch::async, [&] { return f.Run("/x"); });
  if (download.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
    std::ifstream unblock(f.path);
    FAIL() << "the open waited for a reader";
  }
  EXPECT_EQ(std::make_pair(0, QL_ERR_FILE_OPEN), download.get());
  EXPECT_EQ(0, f.d.server.Connections());
  EXPECT_TRUE(f.StillAFifo());
}

TEST(HttpDownload, AFifoTargetIsWrittenAndNeverDeleted) {
  {
    Fifo f;
    auto resource = std::make_shared<Resource>(Resource::Pattern(200000));
    f.d.server.ServeResource(resource);
    auto reader = f.Reader(200000);
    EXPECT_EQ(std::make_pair(1, 0), f.Run("/whole"));
    f.Release(reader, 200000);
    EXPECT_TRUE(reader.get() == resource->Bytes(0, 200000)) << "the FIFO carried the resource";
  }
  {
    Fifo f;
    f.d.server.Expect(Script::Respond(404, "no"));
    std::fstream reader(f.path, std::ios::in | std::ios::out | std::ios::binary);  // nothing will come
    ASSERT_TRUE(reader.is_open());
    EXPECT_EQ(std::make_pair(0, QL_ERR_HTTP_404), f.Run("/missing"));
    EXPECT_TRUE(f.StillAFifo());
  }
}

// A reader that goes away makes the next write fail: the download ends with
// the write code, and the host's process is not ended by a broken pipe.
TEST(HttpDownload, AFifoWhoseReaderLeavesFailsTheWriteAndStays) {
  Fifo f;
  f.d.server.ServeResource(std::make_shared<Resource>(Resource::Pattern(2000000)));
  auto reader = f.Reader(1);
  EXPECT_EQ(std::make_pair(0, QL_ERR_FILE_WRITE), f.Run("/big"));
  f.Release(reader, 1);
  EXPECT_TRUE(f.StillAFifo());
}
#endif

}  // namespace
}  // namespace ql::test
