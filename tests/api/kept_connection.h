// What the tests of kept connections, read-ahead, retries and validation
// share: a block read through the extended interface checked against the
// resource, and the range each recorded request asked for.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "api/ex_host.h"
#include "support/request_head.h"
#include "support/resource.h"
#include "support/test_server.h"

namespace ql::test {

// A block at position: the result, the count, and the bytes delivered into
// a buffer filled with 0x55 before the call.
struct Block {
  std::int32_t result = -1;
  std::uint32_t count = 0;
  std::string bytes;
  std::string buffer;  // all of it, as the call left it
};

inline Block ReadAt(const OpenedSource& source, std::int64_t position, std::uint32_t length, int toEnd = 0) {
  Block block;
  std::string buffer(length, '\x55');
  block.result = QL_ReadURLEx(source.get(), position, &buffer[0], length, &block.count, toEnd);
  block.bytes = buffer.substr(0, block.count);
  block.buffer = buffer;
  return block;
}

// The block is the resource's bytes there, whole.
inline testing::AssertionResult Delivers(const Block& block, const Resource& resource, std::int64_t position,
                                         std::uint32_t length) {
  if (block.result != 1) return testing::AssertionFailure() << "result " << block.result;
  if (block.count != length) return testing::AssertionFailure() << "count " << block.count << " of " << length;
  if (block.bytes != resource.Bytes(position, length))
    return testing::AssertionFailure() << "wrong bytes at " << position;
  return testing::AssertionSuccess();
}

// [first, last] of each request's Range header, -1 -1 without one.
inline std::vector<std::pair<std::int64_t, std::int64_t>> RangesAsked(const TestServer& server) {
  std::vector<std::pair<std::int64_t, std::int64_t>> ranges;
  for (const std::string& head : server.Requests()) {
    std::string value = ParseRequestHead(head).Header("Range");
    if (value.empty()) {
      ranges.push_back({-1, -1});
      continue;
    }
    ByteRange range = ParseByteRange(value, INT64_MAX);
    ranges.push_back({range.first, range.last});
  }
  return ranges;
}

inline ResourceOptions KeptAlive() {
  ResourceOptions options;
  options.keepAlive = true;
  return options;
}

}  // namespace ql::test
