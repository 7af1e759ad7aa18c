/*
 * Checks how start-up words are split, looked up by name and turned into run settings, without
 * starting the program or reading a file. Lookups go through Values, which splits a command tail
 * and joins it with settings lines and an environment held in memory. The result is asked directly
 * or handed to WantsInteractive, DebugLevelFrom or FillBatchSettings. Splitting has tests of its
 * own, since the later cases rely on it.
 */
#include "shell/startup_values.h"

#include <gtest/gtest.h>

#include <map>

#include "shell/batch_settings.h"

namespace dz {
namespace {

// The map is copied into the lambda because the returned object calls it after this function has
// ended. A name not in the map gives an empty string, so unset and empty look alike.
StartupValues Values(std::string_view tail, std::vector<std::string> ini = {},
                     std::map<std::string, std::string, std::less<>> env = {}) {
  return StartupValues(StartupValues::SplitCommandTail(tail), std::move(ini),
                       [env](std::string_view name) {
                         auto it = env.find(name);
                         return it == env.end() ? std::string() : it->second;
                       });
}

TEST(StartupValues, SplitsTheTailAtBlanksAndCommasKeepingQuotedWords) {
  // The two blanks after C:\X make no empty word. Inside quotes, blanks and commas are kept, and a
  // doubled quote stands for one, so "Q=""x""" gives Q="x".
  auto words = StartupValues::SplitCommandTail(R"(INT=YES,D=C:\X  "E=C:\MY FILES\A,B" "Q=""x""")");
  ASSERT_EQ(words.size(), 4u);
  EXPECT_EQ(words[0], "INT=YES");
  EXPECT_EQ(words[1], "D=C:\\X");
  EXPECT_EQ(words[2], "E=C:\\MY FILES\\A,B");
  EXPECT_EQ(words[3], "Q=\"x\"");
}

TEST(StartupValues, RebuildsTheTailSoThatItSplitsBackIntoTheArguments) {
  // Each awkward argument holds one thing that the tail treats specially: a blank, a comma, or a
  // quote.
  std::vector<std::string> args = {"INT=YES", "E=/srv/my files/x", "A,B", "say \"hi\""};
  EXPECT_EQ(StartupValues::SplitCommandTail(StartupValues::BuildCommandTail(args)), args);
}

TEST(StartupValues, MatchesNameAndEqualsSignIgnoringCase) {
  auto v = Values("", {"d=C:\\FILES", "D = x", "E =y", "D=second"});
  EXPECT_EQ(v.FromSettings("D"), "C:\\FILES");  // first line wins
  EXPECT_EQ(v.FromSettings("E"), "");           // blanks before "=" define nothing
  EXPECT_EQ(v.FromSettings("DE"), "");
}

TEST(StartupValues, AnyLooksAtCommandThenSettingsThenEnvironment) {
  // DEBUG stands in two sources and MSG in two, so each pair shows which one wins. FromCommand
  // stays with the command words and does not go on to the settings.
  auto v = Values("DEBUG=1", {"DEBUG=2", "MSG=ini"}, {{"MSG", "env"}, {"COMSPEC", "c"}});
  EXPECT_EQ(v.Any("DEBUG"), "1");
  EXPECT_EQ(v.Any("MSG"), "ini");
  EXPECT_EQ(v.Any("COMSPEC"), "c");
  EXPECT_EQ(v.FromCommand("MSG"), "");
}

TEST(StartupValues, NumericNameGivesTheNthCommandWord) {
  // Words are counted from 1, and a number past the last word gives an empty string.
  auto v = Values("int x=1");
  EXPECT_EQ(v.FromCommand("1"), "int");
  EXPECT_EQ(v.FromCommand("2"), "x=1");
  EXPECT_EQ(v.FromCommand("3"), "");
}

TEST(StartupValues, SettingsTextAcceptsAnyLineEndAndCutsLongLines) {
  // The last line has 302 characters with its C= and no line end. It is still taken, and the cut
  // at 254 counts the name too, so 252 of the x remain.
  std::string text = "A=1\r\nB=2\nC=" + std::string(300, 'x');
  auto lines = StartupValues::ParseSettingsText(text);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "A=1");
  EXPECT_EQ(lines[1], "B=2");
  EXPECT_EQ(lines[2].size(), 254u);
}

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
  // The value itself is not judged: any text turns the level on, here from the environment.
  EXPECT_EQ(DebugLevelFrom(Values("", {}, {{"DEBUG", "yes"}})), 1);
}

TEST(BatchSettings, RedirectionAndRecheckWords) {
  // The two words are read differently. S=ON gives Y but S=on gives N, while R= takes on in either
  // case.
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
  EXPECT_EQ(s.search_directory, Fit("/up", 60));
  EXPECT_EQ(s.import_spec, Fit("CR*.TXT", 64));
  EXPECT_EQ(s.export_file, "/bbs/UPLOADS.DIR");
  // One character of yes is kept, in the case it was typed.
  EXPECT_EQ(s.add_diz, "y");
  EXPECT_EQ(s.add_spec, Fit("x", 46));
  EXPECT_TRUE(HasImportAndExport(s));
}

TEST(BatchSettings, RefusesAValueLongerThanItsFieldAndTouchesNothing) {
  RunSettings s;
  std::vector<std::string> refused;
  // D has 70 characters for a field of 60. Both refused names are reported in one call, so an
  // operator learns of all of them at once.
  FillBatchSettings(Values("", {"D=/" + std::string(69, 'd'), "I=x", "E=" + std::string(64, 'e')}),
                    s, refused);
  EXPECT_EQ(refused, (std::vector<std::string>{"D", "E"}));
  refused.clear();
  FillBatchSettings(Values("", {"I=x", "E=y", "GONE=" + std::string(82, 'g')}), s, refused);
  EXPECT_EQ(refused, (std::vector<std::string>{"GONE"}));
  EXPECT_TRUE(IsBlank(s.search_directory));
  // I=x and E=y would have fitted, yet neither was stored: a single refused value, here GONE,
  // keeps the whole set out.
  EXPECT_FALSE(HasImportAndExport(s));
}

TEST(RuleFileName, NeverDoublesTheSeparator) {
  // The separator follows the style of the directory, and a root that already ends in one gets no
  // second.
  EXPECT_EQ(RuleFileNameFor("/srv/bbs"), "/srv/bbs/SMARTDIR");
  EXPECT_EQ(RuleFileNameFor("/"), "/SMARTDIR");
  EXPECT_EQ(RuleFileNameFor("C:\\BBS"), "C:\\BBS\\SMARTDIR");
  EXPECT_EQ(RuleFileNameFor("C:\\"), "C:\\SMARTDIR");
}

}  // namespace
}  // namespace dz
