#include "services/settings/settings_words.h"

#include <gtest/gtest.h>

#include "services/settings/startup_values.h"

namespace dz {
namespace {

TEST(SettingsWords, KnowsTheWordsTheProgramReadsFromTheSettingsFile) {
  const struct {
    const char* name;
    bool known;
  } cases[] = {
      {"D", true},         {"e", true},         {"Skipext", true},  {"TIMEOUT", true},
      {"DEBUGRM", true},   {"COMSPEC", true},   {"DRIVE_C", true},  {"drive_z", true},
      {"DRIVE_", false},   {"DRIVE_CC", false}, {"DRIVE_1", false}, {"INT", false},
      {"TIMEOUTS", false}, {"", false},         {"FOO", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsSettingsWord(c.name), c.known) << c.name;
}

TEST(SettingsWords, TakesOnlyTheCommandWordsThatGiveASettingsWord) {
  EXPECT_EQ(SettingsWordsOf({"INT=YES", "d=/srv/up", "E=", "FOO=1", "D", "GONE=a~b", "=x"}),
            (std::vector<std::string>{"d=/srv/up", "E=", "GONE=a~b"}));
}

TEST(SettingsWords, NamesEachLineThatLooksLikeASettingButDefinesNothing) {
  const std::vector<std::string> lines = {
      "D=/srv/up",   "TIMEOUT = 30", " E=x",      "FOO=1",  "INT=YES",
      "; I=CAP.TXT", "[board]",      "just text", "S= YES", "DRIVE_C=/srv",
  };
  EXPECT_EQ(IneffectiveSettingsLines(lines, ""),
            (std::vector<std::string>{
                "DIZSCOUT.INI LINE 2 DEFINES NOTHING (BLANK BEFORE =): TIMEOUT = 30",
                "DIZSCOUT.INI LINE 3 DEFINES NOTHING (BLANK BEFORE =):  E=x",
                "DIZSCOUT.INI LINE 4 DEFINES NOTHING (UNKNOWN WORD): FOO=1",
                "DIZSCOUT.INI LINE 5 DEFINES NOTHING (INT: COMMAND LINE ONLY): "
                "INT=YES",
            }));
  EXPECT_EQ(
      IneffectiveSettingsLines({"X=1"}, "BOARD.INI"),
      std::vector<std::string>{"BOARD.INI LINE 1 DEFINES NOTHING (UNKNOWN WORD): X=1"});
}

// The command line's settings words come first; the other lookups stay as
// they were.
TEST(SettingsWords, CommandLineSettingsComeBeforeTheFileAndLeaveTheOtherLookupsAlone) {
  std::vector<std::string> words = {"INT=NO", "D=/cmd", "E=", "1X=y"};
  StartupValues v(words, {"D=/ini", "E=FILES.DIR", "I=CAP.TXT", "INT=YES"},
                  [](std::string_view) { return std::string(); });
  v.OverrideSettings(SettingsWordsOf(words));
  EXPECT_EQ(v.FromSettings("D"), "/cmd");
  EXPECT_EQ(v.FromSettings("E"), "") << "an empty value on the command line counts";
  EXPECT_EQ(v.FromSettings("I"), "CAP.TXT");
  EXPECT_EQ(v.FromSettings("INT"), "YES");
  EXPECT_EQ(v.FromCommand("INT"), "NO");
  EXPECT_EQ(v.FromCommand("1"), "INT=NO");
  EXPECT_EQ(v.settings_lines().size(), 4u);
}

}  // namespace
}  // namespace dz
