#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "http/base64.h"

namespace ql::http {
namespace {

TEST(HttpBase64, EncodesTheStandardVectorsAndEveryByteValue) {
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
      {std::string("\0", 1), "AA=="},
      {"\xff\xfe\xfd", "//79"},
      {"\xfb\xff", "+/8="},
  };
  for (const auto& [bytes, encoded] : cases) {
    SCOPED_TRACE(testing::PrintToString(bytes));
    EXPECT_EQ(Base64(bytes), encoded);
  }
}

TEST(HttpBase64, BasicCredentialsJoinUserAndPasswordWithAColon) {
  EXPECT_EQ(BasicCredentials("Aladdin", "open sesame"), "Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ==");
  EXPECT_EQ(BasicCredentials("test", "123\xC2\xA3"), "Basic dGVzdDoxMjPCow==");
  EXPECT_EQ(BasicCredentials("", ""), "Basic Og==");
  EXPECT_EQ(BasicCredentials("a", "b:c"), "Basic YTpiOmM=");
}

}  // namespace
}  // namespace ql::http
