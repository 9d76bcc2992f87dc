// Nothing stays behind: after ten thousand sources opened, read and closed
// (and downloads among them) the process holds the same descriptors and no
// more memory than a small slack. Linux only: both are read from /proc.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

#include "api/host.h"
#include "api/process_state.h"
#include "support/temp_dir.h"
#include "support/test_server.h"

namespace ql::test {
namespace {

constexpr int kCycles = 10000;
constexpr int kWarmUp = 300;
constexpr int kDownloadEvery = 10;
constexpr std::int64_t kLength = 8192;
constexpr std::uint32_t kBlock = 1000;
// Allocator and thread-stack caches settle during the warm-up; growth beyond
// this over the run is memory the library keeps.
constexpr long kResidentSlackKilobytes = 4096;

class Cycles {
 public:
  Cycles() {
    server_.ServeResource(resource_);
    url_ = Wide(server_.Url("/leak"));
    file_ = Wide(dir_.File("copy.bin"));
  }

  // One source opened, read once (an exact block or the start of a stream,
  // which leaves its connection open for the close), and closed; or one
  // download. False when anything came back other than the resource.
  bool Run(int cycle) {
    QL_OpenParams params = Params();
    if (cycle % kDownloadEvery == 0) return QL_DownloadFile(&params, url_.data(), file_.data(), nullptr) == 1;
    QL_HANDLE h = QL_Open(url_.data(), &params);
    if (h == nullptr) return false;
    const std::int64_t position = (cycle * 997) % (kLength - kBlock);
    std::string buffer(kBlock, '\0');
    std::uint32_t count = 0;
    bool ok = QL_ReadURLEx(h, position, &buffer[0], kBlock, &count, cycle % 2) == 1 && count == kBlock &&
              buffer == resource_->Bytes(position, kBlock);
    QL_Close(h);
    server_.ClearRequests();
    return ok;
  }

  bool Settle() { return server_.WaitForIdle(5000); }

 private:
  std::shared_ptr<const Resource> resource_ = std::make_shared<const Resource>(Resource::Pattern(kLength));
  TempDir dir_;
  TestServer server_;
  std::vector<QL_WCHAR> url_;
  std::vector<QL_WCHAR> file_;
};

TEST(Leaks, TenThousandOpenReadCloseCyclesKeepDescriptorsAndMemoryFlat) {
  if (OpenDescriptors() < 0) GTEST_SKIP() << "descriptors and memory are read from /proc";
  Cycles cycles;
  for (int i = 0; i < kWarmUp; ++i) ASSERT_TRUE(cycles.Run(i)) << "warm-up cycle " << i;
  ASSERT_TRUE(cycles.Settle());
  const int descriptors = OpenDescriptors();
  const long resident = ResidentKilobytes();

  int failed = 0;
  for (int i = 0; i < kCycles; ++i) {
    if (!cycles.Run(i)) ++failed;
  }
  ASSERT_TRUE(cycles.Settle());
  EXPECT_EQ(0, failed);
  EXPECT_EQ(descriptors, OpenDescriptors());
  RecordProperty("residentGrowthKilobytes", std::to_string(ResidentKilobytes() - resident));
  if (kResidentSizeMeaningful) {
    EXPECT_LE(ResidentKilobytes() - resident, kResidentSlackKilobytes)
        << "resident memory grew from " << resident << " kB";
  }
}

}  // namespace
}  // namespace ql::test
