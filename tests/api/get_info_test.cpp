// The facts QL_GetInfo gives about both kinds of source, and how it refuses
// an unknown fact or a buffer without room: through its result and the
// thread's value, never the source's last error.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "api/ex_host.h"
#include "support/test_server.h"

namespace ql::test {
namespace {

const std::string kFacts =
    "Content-Type: audio/mpeg\r\nLast-Modified: Tue, 01 Dec 2026 10:00:00 GMT\r\nETag: \"v1\"\r\n";

struct InfoCase {
  const char* name;
  bool extended;
  std::string url;  // as QL_GetInfo reports it
  std::int32_t status;
  std::string etag;
  std::int64_t requests;
  std::int64_t connections;
  std::int64_t bytes;
};

TEST(GetInfo, BothKindsOfSourceReportTheirUrlAnswerAndCounters) {
  TestServer server;
  ResourceOptions options;
  options.extraHeaders = kFacts;
  server.ServeResource(std::make_shared<Resource>(Resource::Pattern(100)), options);
  const InfoCase cases[] = {
      // HEAD and the one-byte probe.
      {"classic", false, server.Url("/r#x"), 206, "", 2, 2, 1},
      // One GET carrying the whole resource, whose body waits on the
      // connection for the first read; the fragment is not the URL read.
      {"extended", true, server.Url("/r"), 206, "\"v1\"", 1, 1, 0},
  };
  for (const InfoCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<OpenedExSource> extended;
    std::unique_ptr<OpenedSource> classic;
    QL_HANDLE handle;
    if (c.extended) {
      extended = std::make_unique<OpenedExSource>(server.Url("/r#x"));
      handle = extended->get();
    } else {
      classic = std::make_unique<OpenedSource>(server.Url("/r#x"));
      handle = classic->get();
    }
    ASSERT_NE(nullptr, handle);
    std::int32_t status = 0;
    std::uint32_t needed = 0;
    ASSERT_EQ(1, QL_GetInfo(handle, QL_INFO_STATUS, &status, sizeof status, &needed));
    EXPECT_EQ(c.status, status);
    EXPECT_EQ(4u, needed);
    auto number = [&](std::int32_t what) {
      std::int64_t value = -1;
      EXPECT_EQ(1, QL_GetInfo(handle, what, &value, sizeof value, nullptr));
      return value;
    };
    EXPECT_EQ(c.requests, number(QL_INFO_REQUESTS));
    EXPECT_EQ(c.connections, number(QL_INFO_CONNECTIONS));
    EXPECT_EQ(c.bytes, number(QL_INFO_BYTES));
    auto text = [&](std::int32_t what) {
      char value[200];
      std::uint32_t size = 0;
      EXPECT_EQ(1, QL_GetInfo(handle, what, value, sizeof value, &size));
      EXPECT_EQ(std::strlen(value) + 1, size);
      return std::string(value);
    };
    EXPECT_EQ("audio/mpeg", text(QL_INFO_CONTENT_TYPE));
    EXPECT_EQ("Tue, 01 Dec 2026 10:00:00 GMT", text(QL_INFO_LAST_MODIFIED));
    EXPECT_EQ(c.etag, text(QL_INFO_ETAG));
    QL_WCHAR url[200];
    ASSERT_EQ(1, QL_GetInfo(handle, QL_INFO_URL, url, sizeof url, &needed));
    EXPECT_EQ((c.url.size() + 1) * sizeof(QL_WCHAR), needed);
    EXPECT_EQ(Wide(c.url), std::vector<QL_WCHAR>(url, url + c.url.size() + 1));
  }
}

TEST(GetInfo, TheValidatorIsAStrongTagWhileValidationIsOn) {
  struct {
    const char* tag;
    std::uint32_t flags;
    const char* reported;
  } cases[] = {
      {"\"v1\"", 0, "\"v1\""},
      {"W/\"v1\"", 0, ""},
      {"\"v1\"", QL_OPEN_NO_VALIDATION, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tag);
    TestServer server;
    ResourceOptions options;
    options.extraHeaders = std::string("ETag: ") + c.tag + "\r\n";
    server.ServeResource(std::make_shared<Resource>(Resource::Pattern(10)), options);
    QL_OpenOptions open = Options(c.flags);
    OpenedExSource source(server.Url("/v"), &open);
    ASSERT_TRUE(source);
    EXPECT_EQ(c.reported, source.Text(QL_INFO_ETAG));
  }
}

TEST(GetInfo, AnUnknownFactOrABufferWithoutRoomFailsAndWritesNothing) {
  TestServer server;
  server.ServeResource(std::make_shared<Resource>(Resource::Pattern(10)));
  OpenedExSource source(server.Url("/u"));
  ASSERT_TRUE(source);
  struct {
    const char* name;
    std::int32_t what;
    bool nullBuffer;
    std::uint32_t size;
    std::int32_t error;
    std::uint32_t needed;
  } cases[] = {
      {"WhatZero", 0, false, 64, QL_ERR_NO_SOURCE, 0},
      {"WhatBeyondTheLast", QL_INFO_DETAIL + 1, false, 64, QL_ERR_NO_SOURCE, 0},
      {"NullBuffer", QL_INFO_REQUESTS, true, 64, QL_ERR_NULL_BUFFER, 8},
      {"CounterOneByteShort", QL_INFO_BYTES, false, 7, QL_ERR_NULL_BUFFER, 8},
      {"StatusOneByteShort", QL_INFO_STATUS, false, 3, QL_ERR_NULL_BUFFER, 4},
      {"UrlWithoutItsTerminator", QL_INFO_URL, false,
       static_cast<std::uint32_t>(server.Url("/u").size() * sizeof(QL_WCHAR)), QL_ERR_NULL_BUFFER,
       static_cast<std::uint32_t>((server.Url("/u").size() + 1) * sizeof(QL_WCHAR))},
      {"EmptyTextInNoRoom", QL_INFO_ETAG, false, 0, QL_ERR_NULL_BUFFER, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    unsigned char buffer[64];
    std::memset(buffer, 0xAB, sizeof buffer);
    std::uint32_t needed = 12345;
    EXPECT_EQ(0, QL_GetInfo(source.get(), c.what, c.nullBuffer ? nullptr : buffer, c.size, &needed));
    EXPECT_EQ(c.error, QL_GetLastError(nullptr));
    EXPECT_EQ(0, source.LastError()) << "the open's success stays the source's last word";
    EXPECT_EQ(c.needed, needed);
    for (unsigned char byte : buffer) ASSERT_EQ(0xAB, byte) << "nothing written";
    EXPECT_EQ(0, QL_GetInfo(source.get(), c.what, c.nullBuffer ? nullptr : buffer, c.size, nullptr))
        << "needed may be NULL";
  }
  std::int64_t value = 0;
  EXPECT_EQ(QL_ERR_INVALID_HANDLE, QL_GetInfo(reinterpret_cast<QL_HANDLE>(&value), QL_INFO_BYTES, &value, 8, nullptr));
  EXPECT_EQ(QL_ERR_INVALID_HANDLE, QL_GetLastError(nullptr));
}

// The usual way to fetch a text, asking its size first, must not lose the
// cause of the read that failed just before.
TEST(GetInfo, ARefusedQueryLeavesTheCauseOfTheFailedReadBefore) {
  constexpr std::int64_t kLength = 200000;
  auto resource = std::make_shared<Resource>(Resource::Pattern(kLength));
  struct {
    const char* name;
    bool extended;
    std::int32_t error;
  } cases[] = {
      // The read's body is cut after 10 of its bytes (the probe is the first GET).
      {"ClassicBodyCut", false, QL_ERR_BODY_ENDED},
      // The read is answered by another version of the resource.
      {"ExtendedChanged", true, QL_ERR_CHANGED},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TestServer server;
    ResourceOptions served;
    served.etag = "\"v1\"";
    served.cutGet = c.extended ? 0 : 2;
    served.cutAfterBytes = 10;
    served.changeAfterRequests = c.extended ? 1 : 0;
    served.changed.etag = "\"v2\"";
    server.ServeResource(resource, served);
    std::unique_ptr<OpenedSource> source = c.extended ? std::make_unique<OpenedExSource>(server.Url("/r"))
                                                      : std::make_unique<OpenedSource>(server.Url("/r"));
    ASSERT_TRUE(*source);
    char block[1000];
    std::uint32_t count = 0;
    EXPECT_EQ(0, QL_ReadURLEx(source->get(), 150000, block, sizeof block, &count, 0));
    ASSERT_EQ(c.error, source->LastError());
    for (std::int32_t what : {QL_INFO_DETAIL, QL_INFO_ETAG, QL_INFO_URL}) {
      SCOPED_TRACE(what);
      std::uint32_t needed = 0;
      EXPECT_EQ(0, QL_GetInfo(source->get(), what, nullptr, 0, &needed));
      EXPECT_EQ(QL_ERR_NULL_BUFFER, QL_GetLastError(nullptr));
      EXPECT_EQ(c.error, source->LastError());
    }
    EXPECT_EQ(0, QL_GetInfo(source->get(), QL_INFO_DETAIL + 1, block, sizeof block, nullptr));
    EXPECT_EQ(QL_ERR_NO_SOURCE, QL_GetLastError(nullptr));
    EXPECT_EQ(c.error, source->LastError());
  }
}

}  // namespace
}  // namespace ql::test
