// The exported functions seen from a host: unregistered handles, the two
// error channels, and sources that cannot be made.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

#include "api/host.h"
#include "quillon.h"
#include "support/test_server.h"

namespace {

using ql::test::OpenedSource;
using ql::test::PatternBytes;
using ql::test::Resource;
using ql::test::TestServer;

// Calls the exported C functions with bad handles, missing arguments and source types that have no
// source, and checks where each error ends up. A code can be kept for the calling thread, read
// with a null handle, or with one source, read with its handle. The tests therefore plant a known
// code in a channel first, make the call, and then see whether that code was replaced or survived,
// so the order of these steps matters. Bogus supplies a handle that no open returned, and the case
// tables bring functions with different parameters to one signature.
QL_HANDLE Bogus() { return reinterpret_cast<QL_HANDLE>(static_cast<std::uintptr_t>(0x1234)); }

TEST(Exports, EveryHandleFunctionRefusesAnUnregisteredHandleWithMinusTwo) {
  std::int32_t i32 = 0;
  std::int64_t i64 = 0;
  std::uint32_t count = 0;
  char buffer[4];
  // One signature holds every output a function under test may need. The lambdas capture nothing,
  // so they convert to this plain function pointer, and each uses just the arguments its function
  // takes.
  struct Case {
    const char* name;
    std::int32_t (*call)(QL_HANDLE, std::int32_t*, std::int64_t*, std::uint32_t*, char*);
  };
  const Case cases[] = {
      {"SetTimeout",
       [](QL_HANDLE h, std::int32_t*, std::int64_t*, std::uint32_t*, char*) { return QL_SetTimeout(h, 5); }},
      {"GetTimeout",
       [](QL_HANDLE h, std::int32_t* v, std::int64_t*, std::uint32_t*, char*) { return QL_GetTimeout(h, v); }},
      {"SetCallBack",
       [](QL_HANDLE h, std::int32_t*, std::int64_t*, std::uint32_t*, char*) { return QL_SetCallBack(h, nullptr); }},
      {"GetCapability",
       [](QL_HANDLE h, std::int32_t* v, std::int64_t*, std::uint32_t*, char*) { return QL_GetCapability(h, v); }},
      {"GetContentLength",
       [](QL_HANDLE h, std::int32_t*, std::int64_t* v, std::uint32_t*, char*) { return QL_GetContentLength(h, v); }},
      {"GetCurrentPosition",
       [](QL_HANDLE h, std::int32_t*, std::int64_t* v, std::uint32_t*, char*) { return QL_GetCurrentPosition(h, v); }},
      {"SetPosition",
       [](QL_HANDLE h, std::int32_t*, std::int64_t*, std::uint32_t*, char*) { return QL_SetPosition(h, 0); }},
      {"ReadURL",
       [](QL_HANDLE h, std::int32_t*, std::int64_t*, std::uint32_t* n, char* b) { return QL_ReadURL(h, b, 4, n, 0); }},
      {"ReadURLEx", [](QL_HANDLE h, std::int32_t*, std::int64_t*, std::uint32_t* n,
                       char* b) { return QL_ReadURLEx(h, 0, b, 4, n, 0); }},
      {"GetLastError",
       [](QL_HANDLE h, std::int32_t*, std::int64_t*, std::uint32_t*, char*) { return QL_GetLastError(h); }},
  };
  for (const Case& c : cases) {
    // The second handle is the address of a live local variable. Being readable memory does not
    // make it a handle, so it has to be refused just like the made-up address.
    for (QL_HANDLE handle : {Bogus(), reinterpret_cast<QL_HANDLE>(&i32)}) {
      SCOPED_TRACE(c.name);
      // QL_GetLastError(NULL) reads the thread value; other functions on a
      // null handle are refused like any unregistered handle.
      QL_SetPosition(nullptr, 0);
      EXPECT_EQ(QL_ERR_INVALID_HANDLE, QL_GetLastError(nullptr));
      QL_GetLastError(nullptr);
      EXPECT_EQ(QL_ERR_INVALID_HANDLE, c.call(handle, &i32, &i64, &count, buffer));
      EXPECT_EQ(QL_ERR_INVALID_HANDLE, QL_GetLastError(nullptr));
    }
  }
}

TEST(Exports, CloseAndCloseSocketIgnoreAnUnregisteredHandleLeavingTheThreadValue) {
  QL_OpenParams params{0, 1, 0, nullptr};
  // Spelled out character by character because wchar_t is 2 bytes wide on Windows and usually 4
  // elsewhere, so a wide literal would not fit QL_WCHAR everywhere. The final 0 ends the string.
  const QL_WCHAR url[] = {'h', 't', 't', 'p', ':', '/', '/', '1', '2', '7', '.', '0', '.', '0', '.', '1', '/', 0};
  ASSERT_EQ(nullptr, QL_Open(url, &params));  // leaves -4 as the thread value
  // What these four calls do shows only in the thread value: the -4 planted above has to survive
  // them, where a refusal like that of the other functions would have left -2.
  QL_Close(Bogus());
  QL_CloseSocket(Bogus());
  QL_Close(nullptr);
  QL_CloseSocket(nullptr);
  EXPECT_EQ(QL_ERR_NO_SOURCE, QL_GetLastError(nullptr));
}

TEST(Exports, SourceTypesWithoutASourceReportMinusFour) {
  const QL_WCHAR url[] = {'h', 't', 't', 'p', ':', '/', '/', '1', '2', '7', '.', '0', '.', '0', '.', '1', '/', 0};
  const QL_WCHAR file[] = {'n', 'e', 'v', 'e', 'r', '.', 'b', 'i', 'n', 0};
  for (std::int32_t type : {1, -1, 2, 0x7fffffff}) {
    SCOPED_TRACE(type);
    QL_OpenParams params{0, type, 0, nullptr};
    EXPECT_EQ(nullptr, QL_Open(url, &params));
    EXPECT_EQ(QL_ERR_NO_SOURCE, QL_GetLastError(nullptr));
    // Replaces the -4 left by QL_Open with -2, so the -4 read after the download must have been
    // set by QL_DownloadFile itself.
    QL_GetLastError(Bogus());
    EXPECT_EQ(QL_ERR_NO_SOURCE, QL_DownloadFile(&params, url, file, nullptr));
    EXPECT_EQ(QL_ERR_NO_SOURCE, QL_GetLastError(nullptr));
  }
}

TEST(Exports, MissingUrlParametersOrFileNameAreRefusedNotFollowed) {
  const QL_WCHAR url[] = {'h', 't', 't', 'p', ':', '/', '/', '1', '2', '7', '.', '0', '.', '0', '.', '1', '/', 0};
  // Type 0 is the type that does have a source, so each refusal below can come only from the
  // argument that is missing.
  QL_OpenParams params{0, 0, 0, nullptr};
  EXPECT_EQ(nullptr, QL_Open(nullptr, &params));
  EXPECT_EQ(QL_ERR_NO_SOURCE, QL_GetLastError(nullptr));
  EXPECT_EQ(nullptr, QL_Open(url, nullptr));
  EXPECT_EQ(QL_ERR_NO_SOURCE, QL_DownloadFile(nullptr, url, url, nullptr));
  EXPECT_EQ(QL_ERR_NO_SOURCE, QL_DownloadFile(&params, nullptr, url, nullptr));
  // A missing file name is reported differently from a missing source: the call returns 0 and the
  // code is found only in the thread value, whereas the two calls above return the code itself.
  EXPECT_EQ(0, QL_DownloadFile(&params, url, nullptr, nullptr));
  EXPECT_EQ(QL_ERR_FILE_OPEN, QL_GetLastError(nullptr));
}

// A getter given no place to write answers -2 as for an unknown handle, with
// -2 as the thread's value too, and leaves the source's own last error alone.
TEST(Exports, GettersWithoutAnOutputPointerAnswerMinusTwoAndLeaveTheSourcesError) {
  TestServer server;
  server.ServeResource(std::make_shared<const Resource>(Resource::Pattern(1000)));
  OpenedSource source(server.Url("/r"));
  ASSERT_TRUE(source);
  struct Case {
    const char* name;
    std::int32_t (*call)(QL_HANDLE);
  };
  const Case cases[] = {
      {"GetTimeout", [](QL_HANDLE h) { return QL_GetTimeout(h, nullptr); }},
      {"GetCapability", [](QL_HANDLE h) { return QL_GetCapability(h, nullptr); }},
      {"GetContentLength", [](QL_HANDLE h) { return QL_GetContentLength(h, nullptr); }},
      {"GetCurrentPosition", [](QL_HANDLE h) { return QL_GetCurrentPosition(h, nullptr); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The two channels now get different codes, -10 for the source and -4 for the thread.
    // Afterwards the thread must hold -2 and the source still -10, so a getter that wrote to the
    // wrong channel, or to both, is caught. Both are planted anew for each case because the
    // previous one changed the thread value.
    ASSERT_EQ(0, QL_SetPosition(source.get(), -1));  // leaves -10 with the source
    QL_OpenParams noType{0, 1, 0, nullptr};
    QL_Open(ql::test::Wide("http://127.0.0.1/").data(), &noType);  // leaves -4 with the thread
    EXPECT_EQ(QL_ERR_INVALID_HANDLE, c.call(source.get()));
    EXPECT_EQ(QL_ERR_INVALID_HANDLE, QL_GetLastError(nullptr));
    EXPECT_EQ(QL_ERR_POSITION, source.LastError());
  }
  // The length is asked for with a proper pointer here, so the same getter that was just refused
  // has to work again.
  EXPECT_EQ(1000, source.Length()) << "the source is unharmed";
}

// A read given no place for its count fails before it does anything: no
// request, no byte written, and the next read goes on where the last ended.
TEST(Exports, ReadsWithoutACountPointerFailWithMinusTwoBeforeAnythingMoves) {
  TestServer server;
  server.ServeResource(std::make_shared<const Resource>(Resource::Pattern(1000)));
  OpenedSource source(server.Url("/r"));
  ASSERT_TRUE(source);
  std::string buffer(100, 'x');
  std::uint32_t count = 0;
  // Reading with the last argument 1 asks for the data up to the end of the resource, so the
  // connection stays open with bytes 100 to 999 still to come. The request count is taken after
  // this read, as it is the baseline for everything below.
  ASSERT_EQ(1, QL_ReadURL(source.get(), &buffer[0], 100, &count, 1));
  const std::size_t requests = server.Requests().size();

  struct Case {
    const char* name;
    std::int32_t (*call)(QL_HANDLE, char*);
  };
  // The rows cross the missing count with other odd arguments: a null buffer, a length of 0, and a
  // position of 500 that differs from the current one. None of these may change the answer.
  const Case cases[] = {
      {"ReadURL", [](QL_HANDLE h, char* b) { return QL_ReadURL(h, b, 100, nullptr, 0); }},
      {"ReadURL to the end", [](QL_HANDLE h, char* b) { return QL_ReadURL(h, b, 100, nullptr, 1); }},
      {"ReadURLEx", [](QL_HANDLE h, char* b) { return QL_ReadURLEx(h, 500, b, 100, nullptr, 0); }},
      {"ReadURLEx without a buffer", [](QL_HANDLE h, char*) { return QL_ReadURLEx(h, 500, nullptr, 100, nullptr, 0); }},
      {"ReadURLEx of nothing", [](QL_HANDLE h, char* b) { return QL_ReadURLEx(h, 500, b, 0, nullptr, 1); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    buffer.assign(100, 'x');
    EXPECT_EQ(0, c.call(source.get(), &buffer[0]));
    EXPECT_EQ(QL_ERR_NULL_BUFFER, source.LastError());
    EXPECT_EQ(std::string(100, 'x'), buffer);
    // Still 100 after the ReadURLEx rows too, so the position 500 they name was not taken over
    // before the call failed.
    EXPECT_EQ(100, source.Position());
  }
  EXPECT_EQ(requests, server.Requests().size()) << "nothing was sent";
  // This read passes 0 as its last argument and yet sends no request: bytes 100 to 199 come from
  // the connection the first read opened. Had a refused call consumed or dropped anything, the
  // bytes or the request count would differ.
  ASSERT_EQ(1, QL_ReadURL(source.get(), &buffer[0], 100, &count, 0));
  EXPECT_EQ(PatternBytes(100, 100), buffer) << "the open connection goes on from 100";
  EXPECT_EQ(requests, server.Requests().size()) << "on the connection already open";
}

}  // namespace
