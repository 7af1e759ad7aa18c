// The start-up's filling of the run settings: the run mode, the debug level,
// the batch words and the rule file's name.
#include "shell/batch_settings.h"

#include <gtest/gtest.h>

#include <map>

#include "tests/testing/startup_values_fixture.h"

namespace dz {
namespace {

using testing::Values;

// INT counts without a value or with one that starts with y in either case. The same word in the
// settings has no effect, and neither does a bare INT that is not the first word, as in "X INT".
TEST(RunMode, InteractiveOnlyFromTheCommandLine) {
  struct Case {
    std::string tail;
    std::vector<std::string> ini;
    bool interactive;
  } cases[] = {
      {"INT=YES", {}, true},    {"int=y", {}, true},   {"INT", {}, true},
      {"int ", {}, true},       {"INT=NO", {}, false}, {"", {}, false},
      {"", {"INT=YES"}, false}, {"X INT", {}, false},  {"INTX", {}, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(WantsInteractive(Values(c.tail, c.ini)), c.interactive) << "tail: " << c.tail;
}

// The order is fixed and not that of the tail: "DEBUGRM=x DEBUG=1" gives 5, the level of DEBUGRM,
// though DEBUG=1 comes later. A word without a value, with or without its equals sign, counts as
// absent.
TEST(DebugLevel, LastDebugWordPresentWins) {
  struct Case {
    std::string tail;
    std::vector<std::string> ini;
    int level;
  } cases[] = {
      {"DEBUG=1", {}, 1},
      {"", {"DEBUG=1"}, 1},
      {"DEBUG", {}, 0},
      {"DEBUG=1 DEBUGDIZ=1", {}, 2},
      {"DEBUGRM=x DEBUG=1", {}, 5},
      {"DEBUGEXT=1", {}, 4},
      {"DEBUG=", {}, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(DebugLevelFrom(Values(c.tail, c.ini)), c.level) << c.tail;
  // The value is not read as a number: "yes" from the environment gives level 1 just as "1" does.
  EXPECT_EQ(DebugLevelFrom(Values("", {}, {{"DEBUG", "yes"}})), 1);
}

// The two words differ in how they treat case: "R=on" turns rechecking on, while "S=on" gives N
// and only "S=ON" gives Y.
TEST(BatchSettings, RedirectionAndRecheckWords) {
  struct Case {
    std::string s, r;
    std::string smart;
    int recheck;
  } cases[] = {
      {"S=YES", "R=YES", "Y", 1}, {"S=ON", "R=on", "Y", 1}, {"S=OFF", "R=NO", "N", 0},
      {"S=NO", "", "N", 0},       {"S=on", "R=y", "N", 1},  {"", "R=Off", "N", 0},
      {"S=y", "", "Y", 0},
  };
  for (const auto& c : cases) {
    // Fresh settings for each case keep one case's values from showing up in the next.
    RunSettings s;
    std::vector<std::string> refused;
    FillBatchSettings(Values("", {c.s, c.r}), s, refused);
    EXPECT_EQ(s.use_smart, c.smart) << c.s;
    EXPECT_EQ(s.recheck, c.recheck) << c.r;
  }
}

TEST(BatchSettings, StoresTextsAtTheirWidths) {
  RunSettings s;
  std::vector<std::string> refused;
  FillBatchSettings(Values("", {"D=/up", "I=CR*.TXT", "E=/bbs/UPLOADS.DIR", "DIZ=yes", "SPEC=x"}),
                    s, refused);
  EXPECT_TRUE(refused.empty());
  // Most texts are stored padded to their field's width, so the expected value goes through Fit;
  // the export file's name is stored unpadded, and DIZ keeps only its first letter.
  EXPECT_EQ(s.search_directory, Fit("/up", 60));
  EXPECT_EQ(s.import_spec, Fit("CR*.TXT", 64));
  EXPECT_EQ(s.export_file, "/bbs/UPLOADS.DIR");
  EXPECT_EQ(s.add_diz, "y");
  EXPECT_EQ(s.add_spec, Fit("x", 46));
  EXPECT_TRUE(HasImportAndExport(s));
}

TEST(BatchSettings, RefusesAValueLongerThanItsFieldAndTouchesNothing) {
  RunSettings s;
  std::vector<std::string> refused;
  // D comes to 70 characters for a field of 60.
  FillBatchSettings(Values("", {"D=/" + std::string(69, 'd'), "I=x", "E=" + std::string(64, 'e')}),
                    s, refused);
  EXPECT_EQ(refused, (std::vector<std::string>{"D", "E"}));
  // Cleared so that the next check sees only the names refused by the second call.
  refused.clear();
  FillBatchSettings(Values("", {"I=x", "E=y", "GONE=" + std::string(82, 'g')}), s, refused);
  EXPECT_EQ(refused, (std::vector<std::string>{"GONE"}));
  EXPECT_TRUE(IsBlank(s.search_directory));
  EXPECT_FALSE(HasImportAndExport(s));
}

// A root such as "/" or "C:\" already ends in a separator, so none is added. Otherwise the one
// added matches the directory's own style, a backslash after "C:\BBS".
TEST(RuleFileName, NeverDoublesTheSeparator) {
  EXPECT_EQ(RuleFileNameFor("/srv/bbs"), "/srv/bbs/SMARTDIR");
  EXPECT_EQ(RuleFileNameFor("/"), "/SMARTDIR");
  EXPECT_EQ(RuleFileNameFor("C:\\BBS"), "C:\\BBS\\SMARTDIR");
  EXPECT_EQ(RuleFileNameFor("C:\\"), "C:\\SMARTDIR");
}

}  // namespace
}  // namespace dz
