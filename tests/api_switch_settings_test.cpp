// The engine switch's settings: the file's lines and the variable's pairs,
// the options they give, and the first line that cannot be read, which
// turns the whole switch off.
#include <gtest/gtest.h>

#include <string>

#include "api/switch_settings.h"
#include "quillon.h"

namespace ql::api {
namespace {

TEST(SwitchSettings, TheFileAndThenTheVariableGiveTheOptions) {
  SwitchSettings settings;
  ASSERT_TRUE(
      ReadSwitchFile("\xEF\xBB\xBF# installed for the media player\r\n"
                     "[quillon]\r\n"
                     "Engine = extended\r\n"
                     "\r\n"
                     "; a comment\r\n"
                     "connectTimeout = 5000\r\n"
                     "retries=4\r\n"
                     "flags = NO_READ_AHEAD, head_first|NO_RETRIES\r\n"
                     "caFile = \"C:\\Program Files\\ca.pem\"\r\n"
                     "proxy = http://user:secret@127.0.0.1:3128\r\n",
                     "/opt/q/quillon.ini", settings));
  ASSERT_TRUE(ReadSwitchVariable("retries=1; RECEIVETIMEOUT=700;;maxRedirects=2", "QUILLON_OPTIONS", settings));
  EXPECT_TRUE(settings.Extended());
  const source::ExtendedOptions options = settings.Options();
  EXPECT_EQ(5000, options.connectTimeout);
  EXPECT_EQ(700, options.receiveTimeout);
  EXPECT_EQ(2, options.maxRedirects);
  EXPECT_EQ(1, options.retries) << "the variable overrides the file key by key";
  EXPECT_EQ(4u << 20, options.readAheadLimit);
  EXPECT_EQ(static_cast<std::uint32_t>(QL_OPEN_NO_READ_AHEAD | QL_OPEN_HEAD_FIRST | QL_OPEN_NO_RETRIES), options.flags);
  EXPECT_EQ("C:\\Program Files\\ca.pem", options.caFile);
  EXPECT_TRUE(options.proxyGiven);
  EXPECT_EQ("http://user:secret@127.0.0.1:3128", options.proxy);
  const std::string described = settings.Describe();
  EXPECT_EQ(0u, described.find("engine=extended;")) << described;
  EXPECT_NE(std::string::npos, described.find("retries=1")) << described;
  EXPECT_NE(std::string::npos, described.find("/opt/q/quillon.ini line 3")) << described;
  EXPECT_NE(std::string::npos, described.find("proxy=http://...@127.0.0.1:3128")) << described;
  EXPECT_EQ(std::string::npos, described.find("secret")) << described;
  EXPECT_NE(std::string::npos, described.find("QUILLON_OPTIONS")) << described;
}

TEST(SwitchSettings, ALineThatCannotBeReadTurnsTheSwitchOffAndIsNamed) {
  struct {
    const char* name;
    std::string file;
    std::string variable;
    std::string named;  // in the description
  } cases[] = {
      {"UnknownKey", "engine = extended\nretry = 3\n", "", "line 2: \"retry = 3\": an unknown key"},
      {"NoNumber", "engine = extended\nretries = many\n", "", "\"retries = many\": not a whole number"},
      {"Negative", "engine = extended\nconnectTimeout = -5\n", "", "not a whole number"},
      {"TooLarge", "engine = extended\nreadAheadLimit = 99999999999\n", "", "not a whole number"},
      {"UnknownEngine", "engine = modern\n", "", "the engine is classic or extended"},
      {"UnknownFlag", "engine = extended\nflags = NO_READ_AHEAD,FAST\n", "", "an unknown flag"},
      {"NoEquals", "engine extended\n", "", "not key = value"},
      {"OtherSection", "[network]\nengine = extended\n", "", "\"[network]\""},
      {"InTheVariable", "engine = extended\n", "engine=extended;retries=x", "QUILLON_OPTIONS: \"retries=x\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SwitchSettings settings;
    bool read = ReadSwitchFile(c.file, "quillon.ini", settings);
    if (read && !c.variable.empty()) read = ReadSwitchVariable(c.variable, "QUILLON_OPTIONS", settings);
    EXPECT_FALSE(read);
    EXPECT_FALSE(settings.Extended());
    const std::string described = settings.Describe();
    EXPECT_EQ(0u, described.find("engine=classic")) << described;
    EXPECT_NE(std::string::npos, described.find(c.named)) << described;
  }
}

TEST(SwitchSettings, WithoutAnEngineLineTheClassicEngineStays) {
  SwitchSettings settings;
  ASSERT_TRUE(ReadSwitchFile("retries = 3\n", "quillon.ini", settings));
  EXPECT_FALSE(settings.Extended());
  SwitchSettings classic;
  ASSERT_TRUE(ReadSwitchVariable("engine=Classic", "QUILLON_OPTIONS", classic));
  EXPECT_FALSE(classic.Extended());
}

}  // namespace
}  // namespace ql::api
