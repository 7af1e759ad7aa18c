#include "services/forms/log_output.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <regex>

#include "tests/testing/test_support.h"

namespace dz {
namespace {

TEST(LogOutput, ShowsCp437AsUtf8) {
  const struct {
    std::string cp437;
    std::string utf8;
  } cases[] = {
      {"PLAIN ASCII", "PLAIN ASCII"},
      {"CAF\x82", "CAF\xC3\xA9"},                                // é
      {"\xC9\xCD\xBB", "\xE2\x95\x94\xE2\x95\x90\xE2\x95\x97"},  // ╔═╗
      {"\xE1\xFE", "\xC3\x9F\xE2\x96\xA0"},                      // ß ■
      {"", ""},
      // Long ASCII runs beside bytes to transcode, on and off an eight-byte step.
      {"ABCDEFGHIJKLMNOP\x82", "ABCDEFGHIJKLMNOP\xC3\xA9"},
      {"ABCDEFG\x82"
       "HIJKLMNOPQ",
       "ABCDEFG\xC3\xA9"
       "HIJKLMNOPQ"},
      {"\x82"
       "ABCDEFGHIJKLMNOP\xC4",
       "\xC3\xA9"
       "ABCDEFGHIJKLMNOP\xE2\x94\x80"},  // é ... ─
      {"ABCDEFGH\x82\x82"
       "ABCDEFGH",
       "ABCDEFGH\xC3\xA9\xC3\xA9"
       "ABCDEFGH"},
  };
  for (const auto& c : cases) EXPECT_EQ(Cp437AsUtf8(c.cp437), c.utf8) << c.cp437;
}

TEST(LogOutput, StampsAndTranscodesOnlyWhenAsked) {
  LogOutput log;
  EXPECT_EQ(log.Shown("CAF\x82"), "CAF\x82");
  log.SetStyle({false, true});
  EXPECT_EQ(log.Shown("CAF\x82"), "CAF\xC3\xA9");
  log.SetStyle({true, false});
  EXPECT_TRUE(
      std::regex_match(log.Shown("LINE"), std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d LINE)")))
      << log.Shown("LINE");
}

TEST(LogOutput, AppendsToTheLogFileAndKeepsWhatItHeld) {
  testing::TempDir dir;
  const auto path = dir / "RUN.LOG";
  testing::WriteFile(path, "earlier run\n");
  {
    LogOutput log;
    ASSERT_TRUE(log.OpenFile(path.string()).ok());
    log.ToFile("FIRST");
    // Written through at once, not when the program ends.
    EXPECT_EQ(testing::ReadFile(path), "earlier run\nFIRST\n");
    log.ToFile("SECOND");
  }
  EXPECT_EQ(testing::ReadFile(path), "earlier run\nFIRST\nSECOND\n");
  LogOutput nowhere;
  Status s = nowhere.OpenFile((dir / "NO" / "SUCH" / "RUN.LOG").string());
  EXPECT_FALSE(s.ok());
  EXPECT_FALSE(nowhere.has_file());
}

TEST(LogOutput, TheLocaleSaysWhetherUtf8IsWanted) {
  const struct {
    const char* lc_all;
    const char* lc_ctype;
    const char* lang;
    bool utf8;
  } cases[] = {
      {nullptr, nullptr, "en_US.UTF-8", true}, {nullptr, nullptr, "C.utf8", true},
      {nullptr, nullptr, "C", false},          {nullptr, "de_DE.ISO-8859-1", "en_US.UTF-8", false},
      {"C", "C.UTF-8", "C.UTF-8", false},      {"", "C.UTF-8", "C", true},
      {nullptr, nullptr, nullptr, false},
  };
  auto set = [](const char* name, const char* value) {
    if (value == nullptr)
      unsetenv(name);
    else
      setenv(name, value, 1);
  };
  std::string saved[3];
  const char* names[3] = {"LC_ALL", "LC_CTYPE", "LANG"};
  bool had[3];
  for (int i = 0; i < 3; ++i) {
    const char* v = getenv(names[i]);
    had[i] = v != nullptr;
    if (v) saved[i] = v;
  }
  for (const auto& c : cases) {
    set("LC_ALL", c.lc_all);
    set("LC_CTYPE", c.lc_ctype);
    set("LANG", c.lang);
    EXPECT_EQ(LocaleIsUtf8(), c.utf8)
        << (c.lc_all ? c.lc_all : "-") << " " << (c.lc_ctype ? c.lc_ctype : "-") << " "
        << (c.lang ? c.lang : "-");
  }
  for (int i = 0; i < 3; ++i) set(names[i], had[i] ? saved[i].c_str() : nullptr);
}

}  // namespace
}  // namespace dz
