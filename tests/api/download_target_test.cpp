// What a download does to the file it is given: an existing one is never
// lost, whatever the answer; a link stays a link; the replacement keeps
// the replaced file's permissions (attributes on Windows); a read-only file
// is refused before anything is sent; any name the folder takes works.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "api/ex_host.h"
#include "support/file_attributes.h"
#include "support/temp_dir.h"
#include "support/test_server.h"

namespace ql::test {
namespace {

namespace fs = std::filesystem;

// Downloads over files in a fresh folder and checks both the result and everything the folder
// holds afterwards. Target bundles that folder, a local server and the usual file name; Run makes
// one download, and Names lists the folder so that a forgotten temporary file shows up. A test
// prepares the old file and the server's answer before Run, and reads the thread's last error
// right after it. StopAtOnce answers 1 to its first report, which cancels the download.
std::int32_t QL_CALL StopAtOnce(std::int64_t, std::int64_t, void*) { return 1; }

struct Target {
  TempDir dir;
  TestServer server;
  std::string file = dir.File("out.bin");

  // Takes the target apart from `file`, so links and overlong names go the same way. The progress
  // context is null, which suits StopAtOnce because it ignores its arguments.
  std::int32_t Run(const std::string& path, const std::string& target, std::uint32_t flags = 0,
                   QL_ProgressFunction progress = nullptr) {
    QL_OpenParams params = Params();
    QL_OpenOptions options = Options(flags);
    return QL_DownloadFileEx(&params, Wide(server.Url(path)).data(), Wide(target).data(), &options, progress, nullptr);
  }
  // A directory iterator promises no order, so the names are sorted to be compared with a fixed
  // list.
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir.Path())) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
};

TEST(DownloadTarget, WritingInPlaceNeverLosesAnExistingFile) {
  struct {
    const char* name;
    bool existed;
    bool stop;  // the host stops it at its first report, before any byte
  } cases[] = {
      {"NotFoundOverAnOldFile", true, false},
      {"StoppedOverAnOldFile", true, true},
      {"NotFoundWithoutAFile", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Target t;
    if (c.existed) {
      ASSERT_TRUE(WriteFile(t.file, "old"));
    }
    // The stopped row gets a good answer, so that only the progress function can end it; the other
    // rows fail by the 404 itself.
    if (c.stop) {
      t.server.ServeResource(std::string(1000, 'x'));
    } else {
      t.server.Expect(Script::Respond(404, "none"));
    }
    EXPECT_EQ(0, t.Run("/f", t.file, QL_OPEN_WRITE_IN_PLACE, c.stop ? StopAtOnce : nullptr));
    EXPECT_EQ(c.stop ? QL_ERR_CANCELLED : QL_ERR_HTTP_404, QL_GetLastError(nullptr));
    if (c.existed) {
      EXPECT_EQ("old", ReadFile(t.file)) << "neither emptied nor deleted";
    } else {
      EXPECT_TRUE(t.Names().empty()) << "the file it made is gone";
    }
  }
  Target t;
  // The old text has 35 bytes and the new one 10, so a file written over but not cut to its new
  // length would keep 25 old bytes and fail the comparison.
  ASSERT_TRUE(WriteFile(t.file, "an old file longer than the new one"));
  t.server.ServeResource(std::string(10, 'n'));
  EXPECT_EQ(1, t.Run("/f", t.file, QL_OPEN_WRITE_IN_PLACE));
  EXPECT_EQ(std::string(10, 'n'), ReadFile(t.file));
}

TEST(DownloadTarget, ALinkStaysALinkAndItsFileIsReplacedOnlyWhenComplete) {
  Target t;
  fs::create_directory(fs::u8path(t.dir.File("real")));
  const std::string real = t.dir.File("real/data.bin");
  const std::string link = t.dir.File("link.bin");
  ASSERT_TRUE(WriteFile(real, "old"));
  std::error_code error;
  // The link's text is relative and is resolved from the folder the link lies in, so it leads to
  // real/data.bin whatever the working directory is.
  fs::create_symlink(fs::u8path("real/data.bin"), fs::u8path(link), error);
  if (error) GTEST_SKIP() << "no symbolic links here: " << error.message();
  ResourceOptions cut;
  // The first GET breaks off after 100000 of 300000 bytes, and without ranges the missing 200000
  // cannot be asked for alone, so the download has to fail with part of the body already received.
  cut.ranges = false;
  cut.cutGet = 1;
  cut.cutAfterBytes = 100000;
  t.server.ServeResource(std::make_shared<Resource>(Resource::Pattern(300000)), cut);
  EXPECT_EQ(0, t.Run("/f", link));
  EXPECT_EQ("old", ReadFile(real)) << "the linked file is untouched by a failed download";
  EXPECT_TRUE(fs::is_symlink(fs::u8path(link)));

  TestServer whole;
  whole.ServeResource(std::string(5000, 'n'));
  QL_OpenParams params = Params();
  // Called directly because Run is tied to t.server, which still serves the cut resource. Null
  // options also cover a download without any QL_OpenOptions.
  ASSERT_EQ(1, QL_DownloadFileEx(&params, Wide(whole.Url("/f")).data(), Wide(link).data(), nullptr, nullptr, nullptr));
  EXPECT_TRUE(fs::is_symlink(fs::u8path(link)));
  EXPECT_EQ(std::string(5000, 'n'), ReadFile(real));
  EXPECT_EQ((std::vector<std::string>{"link.bin", "real"}), t.Names());
  EXPECT_EQ(1u, std::distance(fs::directory_iterator(fs::u8path(t.dir.File("real"))), fs::directory_iterator()))
      << "no temporary file is left beside the linked file";
}

TEST(DownloadTarget, TheReplacementKeepsWhatTheFileWas) {
  Target t;
  ASSERT_TRUE(WriteFile(t.file, "old"));
#if defined(_WIN32)
  ASSERT_TRUE(SetHiddenAttribute(t.file));
#else
  // Sets exactly 0600. New files commonly get 0644 under a umask of 022, so a replacement that
  // took the default permissions would be noticed.
  fs::permissions(fs::u8path(t.file), fs::perms::owner_read | fs::perms::owner_write);
#endif
  t.server.ServeResource(std::string(1000, 'n'));
  ASSERT_EQ(1, t.Run("/f", t.file));
  EXPECT_EQ(std::string(1000, 'n'), ReadFile(t.file));
#if defined(_WIN32)
  EXPECT_TRUE(HasHiddenAttribute(t.file)) << "ReplaceFileW keeps the attributes";
#else
  EXPECT_EQ(fs::perms::owner_read | fs::perms::owner_write,
            fs::status(fs::u8path(t.file)).permissions() & fs::perms::mask);
#endif
}

TEST(DownloadTarget, AReadOnlyFileIsRefusedBeforeAnythingIsSent) {
  // The casts give all three values one type, which the braced list of the loop needs.
  for (std::uint32_t flags : {0u, std::uint32_t(QL_OPEN_WRITE_IN_PLACE), std::uint32_t(QL_DOWNLOAD_RESUME)}) {
    SCOPED_TRACE(flags);
    Target t;
    ASSERT_TRUE(WriteFile(t.file, "old"));
    fs::permissions(fs::u8path(t.file), fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
    t.server.ServeResource(std::string(1000, 'n'));
    EXPECT_EQ(0, t.Run("/f", t.file, flags));
    EXPECT_EQ(QL_ERR_FILE_OPEN, QL_GetLastError(nullptr));
    // No connection at all means the refusal came before the server was contacted, not merely
    // before a request was sent.
    EXPECT_EQ(0, t.server.Connections());
    EXPECT_EQ("old", ReadFile(t.file));
    // Write permission comes back before Target goes out of scope, since Windows does not delete a
    // read-only file.
    fs::permissions(fs::u8path(t.file), fs::perms::owner_write, fs::perm_options::add);
  }
}

TEST(DownloadTarget, ANameAsLongAsTheFolderTakesWorks) {
  for (std::uint32_t flags : {0u, std::uint32_t(QL_DOWNLOAD_RESUME)}) {
    SCOPED_TRACE(flags);
    Target t;
    // Room for the name itself, none for a suffix such as ".part".
    const std::string name(250, 'n');
    const std::string target = t.dir.File(name);
    if (!WriteFile(target, "old")) GTEST_SKIP() << "this file system takes no name of 250 characters";
    t.server.ServeResource(std::string(1000, 'x'));
    ASSERT_EQ(1, t.Run("/f", target, flags)) << QL_GetLastError(nullptr);
    EXPECT_EQ(std::string(1000, 'x'), ReadFile(target));
    // Comparing the whole listing shows two things at once: the target kept its full name, and no
    // helper file under a shorter name stayed behind.
    EXPECT_EQ(std::vector<std::string>{name}, t.Names());
  }
}

}  // namespace
}  // namespace ql::test
