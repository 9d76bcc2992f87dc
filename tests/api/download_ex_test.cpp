// The extended download: progress before every receive and at the end, a
// host that stops it, and a target replaced only by a complete download.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "api/ex_host.h"
#include "support/temp_dir.h"
#include "support/test_server.h"

namespace ql::test {
namespace {

struct Report {
  std::int64_t done;
  std::int64_t total;
};

// What a progress function saw, and after how many calls it asks to stop.
struct Progress {
  std::vector<Report> reports;
  std::size_t stopAtCall = 0;  // 0: never
};

std::int32_t QL_CALL Record(std::int64_t done, std::int64_t total, void* context) {
  auto* progress = static_cast<Progress*>(context);
  progress->reports.push_back({done, total});
  return progress->stopAtCall != 0 && progress->reports.size() >= progress->stopAtCall;
}

struct ExDownload {
  TempDir dir;
  TestServer server;
  std::string file = dir.File("out.bin");
  Progress progress;

  std::int32_t Run(const std::string& path, const QL_OpenOptions* options = nullptr) {
    QL_OpenParams params = Params();
    return QL_DownloadFileEx(&params, Wide(server.Url(path)).data(), Wide(file).data(), options, Record, &progress);
  }
  // Every name in the folder: only the target may be left there.
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir.Path()))
      names.push_back(entry.path().filename().string());
    return names;
  }
};

TEST(DownloadEx, TheFileHoldsTheResourceAndProgressRisesToItsTotal) {
  struct {
    const char* name;
    bool ranges;
    bool length;
    std::size_t requests;
  } cases[] = {
      {"Ranged", true, true, 2},  // the opening GET's 64 KiB, then the rest
      {"WholeWithLength", false, true, 1},
      {"NeitherLengthNorRanges", false, false, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ExDownload d;
    auto resource = std::make_shared<Resource>(Resource::Pattern(300000));
    ResourceOptions options;
    options.ranges = c.ranges;
    options.contentLength = c.length;
    d.server.ServeResource(resource, options);
    ASSERT_EQ(1, d.Run("/f"));
    EXPECT_EQ(0, QL_GetLastError(nullptr));
    EXPECT_EQ(resource->Bytes(0, 300000), ReadFile(d.file));
    EXPECT_EQ(std::vector<std::string>{"out.bin"}, d.Names());
    EXPECT_EQ(c.requests, d.server.Requests().size());
    const auto& reports = d.progress.reports;
    ASSERT_GE(reports.size(), 2u);
    // The open's wait for its first head comes first: nothing done, the length not yet known.
    std::size_t opening = 0;
    while (opening < reports.size() && reports[opening].total == -1 && reports[opening].done == 0) ++opening;
    EXPECT_GE(opening, 1u) << "the opening answer's head is waited for with a report too";
    for (std::size_t i = c.length ? opening : 0; i + 1 < reports.size(); ++i) {
      EXPECT_EQ(c.length ? 300000 : -1, reports[i].total);
      if (i > 0) {
        EXPECT_LE(reports[i - 1].done, reports[i].done);
      }
      // Without a length only the receive that meets the end can tell it.
      if (c.length) {
        EXPECT_LT(reports[i].done, 300000) << "reported before a receive";
      }
    }
    EXPECT_EQ(300000, reports.back().done);
    EXPECT_EQ(300000, reports.back().total);
  }
}

TEST(DownloadEx, AFailedOrStoppedDownloadLeavesTheTargetAsItWas) {
  struct {
    const char* name;
    std::size_t stopAtCall;
    int status;    // nonzero: every answer
    bool trickle;  // the body comes a byte at a time
    std::int32_t error;
  } cases[] = {
      {"StoppedByProgress", 2, 0, false, QL_ERR_CANCELLED},
      {"StoppedWhileTheServerTrickles", 5, 0, true, QL_ERR_CANCELLED},
      {"StoppedWhileTheOpeningHeadTrickles", 3, 0, true, QL_ERR_CANCELLED},
      {"NotFound", 0, 404, false, QL_ERR_HTTP_404},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ExDownload d;
    ASSERT_TRUE(WriteFile(d.file, "the old contents"));
    auto resource = std::make_shared<Resource>(Resource::Pattern(300000));
    const std::string head = "HTTP/1.0 200 OK\r\nContent-Length: 1000\r\n\r\n";
    if (c.trickle && c.stopAtCall == 3) {
      // Slower than a whole head may take: only a poll while opening stops it in time.
      d.server.Expect(Script().SendSlowly(head, 100).Send(std::string(1000, 'x')));
    } else if (c.trickle) {
      d.server.Expect(Script().Send(head).SendSlowly(std::string(1000, 'x'), 20));
    } else {
      ResourceOptions options;
      options.status = c.status;
      d.server.ServeResource(resource, options);
    }
    d.progress.stopAtCall = c.stopAtCall;
    auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(0, d.Run("/f"));
    EXPECT_EQ(c.error, QL_GetLastError(nullptr));
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
    EXPECT_EQ("the old contents", ReadFile(d.file));
    EXPECT_EQ(std::vector<std::string>{"out.bin"}, d.Names()) << "the temporary file is gone";
    if (c.stopAtCall != 0) {
      EXPECT_EQ(c.stopAtCall, d.progress.reports.size()) << "no report after the stop";
    }
  }
}

TEST(DownloadEx, ACutDownloadDeletesOnlyTheFileItMade) {
  ExDownload d;
  auto resource = std::make_shared<Resource>(Resource::Pattern(300000));
  ResourceOptions options;
  options.ranges = false;
  options.cutGet = 1;
  options.cutAfterBytes = 100000;
  d.server.ServeResource(resource, options);
  EXPECT_EQ(0, d.Run("/cut"));
  // Without ranges the rest cannot be asked for again: the cut is the cause.
  EXPECT_EQ(QL_ERR_BODY_ENDED, QL_GetLastError(nullptr));
  EXPECT_TRUE(d.Names().empty()) << "no target before, none after";
}

TEST(DownloadEx, WritingInPlaceUsesTheTargetItself) {
  ExDownload d;
  ASSERT_TRUE(WriteFile(d.file, "old"));
  d.server.ServeResource(std::make_shared<Resource>(Resource::Pattern(1000)));
  QL_OpenOptions options = Options(QL_OPEN_WRITE_IN_PLACE);
  d.server.Expect(Script::Respond(404, ""));
  EXPECT_EQ(0, d.Run("/gone", &options));
  EXPECT_EQ("old", ReadFile(d.file)) << "a refusal leaves the target as it was";
  ASSERT_EQ(1, d.Run("/f", &options));
  EXPECT_EQ(PatternBytes(0, 1000), ReadFile(d.file));
}

TEST(DownloadEx, RefusedCallsSendNothing) {
  ExDownload d;
  QL_OpenParams params = Params();
  auto url = Wide(d.server.Url("/x"));
  auto file = Wide(d.file);
  QL_OpenOptions small = Options();
  small.size = 4;
  EXPECT_EQ(QL_ERR_NO_SOURCE, QL_DownloadFileEx(&params, url.data(), file.data(), &small, nullptr, nullptr));
  EXPECT_EQ(QL_ERR_NO_SOURCE, QL_DownloadFileEx(nullptr, url.data(), file.data(), nullptr, nullptr, nullptr));
  EXPECT_EQ(QL_ERR_NO_SOURCE, QL_DownloadFileEx(&params, nullptr, file.data(), nullptr, nullptr, nullptr));
  EXPECT_EQ(0, QL_DownloadFileEx(&params, url.data(), nullptr, nullptr, nullptr, nullptr));
  EXPECT_EQ(QL_ERR_FILE_OPEN, QL_GetLastError(nullptr));
  EXPECT_EQ(0,
            QL_DownloadFileEx(&params, url.data(), Wide(d.dir.File("no/such/dir")).data(), nullptr, nullptr, nullptr));
  EXPECT_EQ(QL_ERR_FILE_OPEN, QL_GetLastError(nullptr));
  EXPECT_EQ(0, d.server.Connections());
}

}  // namespace
}  // namespace ql::test
