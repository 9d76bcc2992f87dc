// The table of open sources: registration order, removal, lookup by URL
// without regard to ASCII case, and the exact size of its memory block.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "api/source_registry.h"

namespace ql::api {
namespace {

// A source that only carries a URL: the registry never asks for more.
class UrlOnlySource : public UrlSource {
 public:
  explicit UrlOnlySource(const std::u16string& text) {
    for (std::size_t i = 0; i <= text.size(); ++i) url[i] = i < text.size() ? text[i] : 0;
  }
  int Open(const WideChar*, const QL_OpenParams*) override { return 1; }
  void Close() override {}
  void Abort() override {}
  int GetCapability(std::int32_t*) override { return 1; }
  int GetContentLength(std::int64_t*) override { return 1; }
  int GetCurrentPosition(std::int64_t*) override { return 1; }
  int SetPosition(std::int64_t) override { return 1; }
  int ReadEx(std::int64_t, char*, std::uint32_t, std::uint32_t*, int) override { return 1; }
  int Read(char*, std::uint32_t, std::uint32_t*, int) override { return 1; }
  int DownloadFile(const QL_OpenParams*, const WideChar*, const WideChar*, QL_HostFunction) override { return 1; }
};

std::vector<WideChar> Wide(const std::u16string& text) {
  std::vector<WideChar> wide(text.begin(), text.end());
  wide.push_back(0);
  return wide;
}

UrlSource* Find(SourceRegistry& registry, const std::u16string& url, int* index = nullptr) {
  return registry.FindByUrl(Wide(url).data(), index);
}

TEST(SourceRegistry, FreshRegistryHoldsNothing) {
  SourceRegistry registry;
  UrlOnlySource s(u"http://127.0.0.1/a");
  EXPECT_EQ(nullptr, Find(registry, u"http://127.0.0.1/a"));
  EXPECT_EQ(0, registry.Contains(nullptr));
  EXPECT_EQ(0, registry.Contains(&s));
  registry.Remove(&s);
  EXPECT_EQ(0, registry.Count());
  EXPECT_EQ(sizeof(void*), registry.BlockSize());
}

TEST(SourceRegistry, RemovalKeepsTheOthersInOrderAndTheBlockSizedToTheCount) {
  SourceRegistry registry;
  UrlOnlySource s1(u"http://127.0.0.1/same"), s2(u"http://127.0.0.1/2"), s3(u"http://127.0.0.1/SAME"),
      s4(u"http://127.0.0.1/4");
  ASSERT_EQ(1, registry.Add(&s1));
  ASSERT_EQ(1, registry.Add(&s2));
  ASSERT_EQ(1, registry.Add(&s3));
  registry.Remove(&s2);
  EXPECT_EQ(0, registry.Contains(&s2));
  ASSERT_EQ(1, registry.Add(&s4));
  EXPECT_EQ(3, registry.Count());
  EXPECT_EQ(3 * sizeof(void*), registry.BlockSize());

  // Order shows through the index search: s1, then s3, then s4.
  int index = 0;
  EXPECT_EQ(&s1, Find(registry, u"http://127.0.0.1/same", &index));
  EXPECT_EQ(0, index);
  index = 1;
  EXPECT_EQ(&s3, Find(registry, u"http://127.0.0.1/same", &index));
  EXPECT_EQ(1, index);
  index = 2;
  EXPECT_EQ(nullptr, Find(registry, u"http://127.0.0.1/same", &index));
  EXPECT_EQ(2, index);

  registry.Remove(&s2);
  EXPECT_EQ(3, registry.Count());
}

TEST(SourceRegistry, UrlsMatchWithoutRegardToAsciiCaseOnly) {
  SourceRegistry registry;
  UrlOnlySource ascii(u"http://127.0.0.1/Media/Song.MP3");
  UrlOnlySource accented(u"http://127.0.0.1/\u00C9t\u00E9");
  registry.Add(&ascii);
  registry.Add(&accented);
  EXPECT_EQ(&ascii, Find(registry, u"HTTP://127.0.0.1/media/song.mp3"));
  EXPECT_EQ(&accented, Find(registry, u"http://127.0.0.1/\u00C9T\u00E9"));
  // The accented capital is not folded to its small form.
  EXPECT_EQ(nullptr, Find(registry, u"http://127.0.0.1/\u00E9t\u00E9"));
  EXPECT_EQ(nullptr, Find(registry, u"http://127.0.0.1/media/song.mp"));
  EXPECT_EQ(nullptr, Find(registry, u"http://127.0.0.1/media/song.mp3x"));
}

TEST(SourceRegistry, TheOneInstanceIsTheSameFromEveryThread) {
  std::vector<SourceRegistry*> seen(8, nullptr);
  std::vector<std::thread> threads;
  for (auto& slot : seen) threads.emplace_back([&slot] { slot = SourceRegistry::Instance(); });
  for (auto& t : threads) t.join();
  for (SourceRegistry* r : seen) EXPECT_EQ(seen[0], r);
  EXPECT_NE(nullptr, seen[0]);
}

TEST(UrlSource, NewSourceAnswersWithItsInitialState) {
  UrlOnlySource s(u"http://127.0.0.1/abcdef");
  std::int32_t value = 99;
  EXPECT_EQ(1, s.GetTimeout(&value));
  EXPECT_EQ(0, value);
  EXPECT_EQ(0, s.GetLastError());
  EXPECT_EQ(1, s.SetTimeout(-5));
  EXPECT_EQ(1, s.GetTimeout(&value));
  EXPECT_EQ(-5, value);
  EXPECT_EQ(1, s.SetCallBack(nullptr));
}

TEST(UrlSource, GetUrlCutsToTheCapacityAndZeroFillsTheRest) {
  UrlOnlySource s(u"http://127.0.0.1/abcdef");
  WideChar buffer[8];
  for (auto& c : buffer) c = 'x';
  s.GetUrl(buffer, 1);
  EXPECT_EQ(0, buffer[0]);
  s.GetUrl(buffer, 4);
  EXPECT_EQ('h', buffer[0]);
  EXPECT_EQ('t', buffer[1]);
  EXPECT_EQ('t', buffer[2]);
  EXPECT_EQ(0, buffer[3]);
  EXPECT_EQ('x', buffer[4]);
}

}  // namespace
}  // namespace ql::api
