// QL_DOWNLOAD_RESUME: a download that was stopped, or whose process was
// killed, leaves "<target>.part" and what tells its version; the next one
// asks only for the rest (Range from the partial's end, If-Range with its
// validator) and ends with the whole resource, or starts over when the
// resource changed meanwhile.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "api/ex_host.h"
#if !defined(_WIN32)
#include "support/child_process.h"
#endif
#include "support/request_head.h"
#include "support/same_bytes.h"
#include "support/temp_dir.h"
#include "support/test_server.h"

namespace ql::test {
namespace {

namespace fs = std::filesystem;

// Breaks off downloads partway and checks what the next download of the same file requests,
// reports and leaves on disk. Report gets a Watch as its context and stops or slows the transfer
// by it, while Resuming holds the folder, the server and both versions of the resource. A test has
// to call Serve first, then interrupt one download to `file`, and only then call Continue, which
// fails unless a partial is there. The two tests that continue a download differ in the
// interruption: the progress function stops one, a killed child process ends the other.
constexpr std::int64_t kLength = 4 << 20;

struct Watch {
  std::int64_t stopAt = -1;  // -1: never
  std::int64_t firstDone = -1;
  int sleepMilliseconds = 0;
};

// A nonzero return asks the download to stop. With stopAt at -1 the first half of the condition is
// false, so the transfer runs to its end. firstDone is negative only before the first report, so
// later ones leave it alone.
std::int32_t QL_CALL Report(std::int64_t done, std::int64_t, void* context) {
  auto* watch = static_cast<Watch*>(context);
  if (watch->firstDone < 0) watch->firstDone = done;
  if (watch->sleepMilliseconds > 0) std::this_thread::sleep_for(std::chrono::milliseconds(watch->sleepMilliseconds));
  return watch->stopAt >= 0 && done >= watch->stopAt;
}

std::int32_t Download(const std::string& url, const std::string& file, Watch* watch) {
  QL_OpenParams params = Params();
  QL_OpenOptions options = Options(QL_DOWNLOAD_RESUME);
  return QL_DownloadFileEx(&params, Wide(url).data(), Wide(file).data(), &options, Report, watch);
}

// A missing file gives -1, so the polling loop below takes a partial that does not exist yet as
// merely too short, and Continue's check for more than 0 bytes fails on it.
std::int64_t SizeOf(const std::string& path) {
  std::error_code error;
  auto size = fs::file_size(fs::u8path(path), error);
  return error ? -1 : static_cast<std::int64_t>(size);
}

// dir comes first because members are initialised in order and both paths are built from it. v2 is
// half as long as v1, 2097152 bytes against 4194304, so leftovers of v1 would show in the length
// as well as in the bytes.
struct Resuming {
  TempDir dir;
  TestServer server;
  std::string file = dir.File("out.bin");
  std::string part = file + ".part";
  std::shared_ptr<Resource> v1 = std::make_shared<Resource>(Resource::Pattern(kLength));
  std::shared_ptr<Resource> v2 = std::make_shared<Resource>(Resource::FromBytes(std::string(kLength / 2, 'v')));

  // The resource as "v1"; from request `changeAfter` + 1 on, "v2" (0: never).
  void Serve(int changeAfter) {
    ResourceOptions options;
    options.etag = "\"v1\"";
    options.keepAlive = true;
    options.changeAfterRequests = changeAfter;
    options.changed = ResourceVersion{v2, "\"v2\"", ""};
    server.ServeResource(v1, options);
  }
  // The second download continues the partial, or starts over after a change.
  void Continue(bool changed) {
    const std::int64_t partial = SizeOf(part);
    ASSERT_GT(partial, 0) << "a partial is left";
    ASSERT_LT(partial, kLength);
    EXPECT_TRUE(fs::exists(fs::u8path(part + ".meta")));
    EXPECT_FALSE(fs::exists(fs::u8path(file)));
    // The first download's requests are already recorded, so this count is also the index of the
    // second download's first request.
    const std::size_t before = server.Requests().size();
    Watch watch;
    ASSERT_EQ(1, Download(server.Url("/f"), file, &watch)) << QL_GetLastError(nullptr);
    const std::vector<std::string> requests = server.Requests();
    ASSERT_GT(requests.size(), before);
    const std::string& resume = requests[before];
    const RequestHead head = ParseRequestHead(resume);
    EXPECT_EQ("\"v1\"", head.Header("If-Range")) << resume;
    const std::string range = head.Header("Range");
    ASSERT_EQ(0u, range.find("bytes=")) << resume;
    // stoll reads digits up to the dash: "bytes=1048576-" without its first 6 characters gives
    // 1048576.
    EXPECT_GE(std::stoll(range.substr(6)), partial) << "the partial's bytes are not asked for again";
    const Resource& expected = changed ? *v2 : *v1;
    EXPECT_TRUE(SameBytes(expected.Bytes(0, static_cast<std::size_t>(expected.Length())), ReadFile(file)));
    if (!changed) {
      EXPECT_EQ(partial, watch.firstDone) << "progress starts at the partial's length";
    }
    EXPECT_FALSE(fs::exists(fs::u8path(part)));
    EXPECT_FALSE(fs::exists(fs::u8path(part + ".meta")));
  }
};

TEST(DownloadResume, AStoppedDownloadIsContinuedOrStartedOverWhenTheResourceChanged) {
  for (bool changed : {false, true}) {
    SCOPED_TRACE(changed ? "changed" : "same");
    Resuming r;
    // The first download's two requests see "v1".
    r.Serve(changed ? 2 : 0);
    Watch stop;
    // Stops at the first report of 1048576 bytes or more, well short of 4194304, so the partial
    // can be neither empty nor complete.
    stop.stopAt = kLength / 4;
    EXPECT_EQ(0, Download(r.server.Url("/f"), r.file, &stop));
    EXPECT_EQ(QL_ERR_CANCELLED, QL_GetLastError(nullptr));
    r.Continue(changed);
  }
}

TEST(DownloadResume, APartialWithoutAValidatorIsNotKept) {
  TempDir dir;
  TestServer server;
  server.ServeResource(std::make_shared<Resource>(Resource::Pattern(kLength)));
  const std::string file = dir.File("out.bin");
  Watch stop;
  stop.stopAt = kLength / 4;
  EXPECT_EQ(0, Download(server.Url("/f"), file, &stop));
  EXPECT_TRUE(fs::is_empty(fs::u8path(dir.Path()))) << "nothing to continue, so nothing left";
}

#if !defined(_WIN32)
// Run only as the child of the test below, which names the URL and the file.
TEST(DownloadResume, DISABLED_ChildDownloadsSlowly) {
  const char* url = std::getenv("QL_RESUME_CHILD_URL");
  const char* file = std::getenv("QL_RESUME_CHILD_FILE");
  ASSERT_TRUE(url != nullptr && file != nullptr);
  Watch slow;
  // The pause at each report keeps the transfer going long enough for the parent to see a quarter
  // of the file and kill this process.
  slow.sleepMilliseconds = 20;
  Download(url, file, &slow);
}

TEST(DownloadResume, AKilledDownloadIsContinuedByTheNextProcess) {
  for (bool changed : {false, true}) {
    SCOPED_TRACE(changed ? "changed" : "same");
    Resuming r;
    r.Serve(changed ? 2 : 0);
    ::setenv("QL_RESUME_CHILD_URL", r.server.Url("/f").c_str(), 1);
    ::setenv("QL_RESUME_CHILD_FILE", r.file.c_str(), 1);
    std::string error;
    // Runs this same binary again, found through /proc/self/exe, with only the disabled test
    // selected. The two variables have to be set before this, since the child reads them from the
    // environment it starts with.
    auto child = ChildProcess::Spawn(
        {fs::read_symlink("/proc/self/exe").string(), "--gtest_filter=DownloadResume.DISABLED_ChildDownloadsSlowly",
         "--gtest_also_run_disabled_tests"},
        r.dir.File("child.log"), &error);
    ASSERT_NE(nullptr, child) << error;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // Three things end the wait: a quarter of the file on disk, a child that has exited, or 20
    // seconds gone. The check behind the loop tells the second from the others.
    while (SizeOf(r.part) < kLength / 4 && child->Running() && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(child->Running()) << "the child ended before it could be killed";
    child->Kill();
    fs::remove(fs::u8path(r.dir.File("child.log")));
    r.Continue(changed);
  }
}

#endif

}  // namespace
}  // namespace ql::test
