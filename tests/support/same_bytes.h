// Comparing blocks of binary data in assertions without printing them: a
// failure names the lengths and the first offset where they differ.
#pragma once

#include <gtest/gtest.h>

#include <string>

namespace ql::test {

testing::AssertionResult SameBytes(const std::string& actual, const std::string& expected);

}  // namespace ql::test
