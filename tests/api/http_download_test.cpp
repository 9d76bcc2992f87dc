// Downloading into a file: the bytes in order, block by block, and the file
// gone again whenever the download did not complete.
#include <gtest/gtest.h>

#include <atomic>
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
    return QL_DownloadFile(&params, Wide(server.Url(path)).data(), Wide(target.empty() ? file : target).data(),
                           cancel);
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

}  // namespace
}  // namespace ql::test
