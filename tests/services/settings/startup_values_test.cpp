/*
 * Pins down how start-up values are read from a command tail, settings lines and the environment.
 * Splitting and rebuilding the tail are static and checked as a pair, while lookups run on an
 * object that the fixture builds from those three sources. A name that is not found gives an empty
 * text, not an error.
 */
#include "services/settings/startup_values.h"

#include <gtest/gtest.h>

#include <map>

#include "tests/testing/startup_values_fixture.h"

namespace dz {
namespace {

using testing::Values;

TEST(StartupValues, SplitsTheTailAtBlanksAndCommasKeepingQuotedWords) {
  // Two blanks in a row make no empty word, and a doubled quote inside a quoted word stands for
  // one quote.
  auto words = StartupValues::SplitCommandTail(R"(INT=YES,D=C:\X  "E=C:\MY FILES\A,B" "Q=""x""")");
  ASSERT_EQ(words.size(), 4u);
  EXPECT_EQ(words[0], "INT=YES");
  EXPECT_EQ(words[1], "D=C:\\X");
  EXPECT_EQ(words[2], "E=C:\\MY FILES\\A,B");
  EXPECT_EQ(words[3], "Q=\"x\"");
}

TEST(StartupValues, RebuildsTheTailSoThatItSplitsBackIntoTheArguments) {
  std::vector<std::string> args = {"INT=YES", "E=/srv/my files/x", "A,B", "say \"hi\"",
                                   "tab\tin it"};
  EXPECT_EQ(StartupValues::SplitCommandTail(StartupValues::BuildCommandTail(args)), args);
}

TEST(StartupValues, MatchesNameAndEqualsSignIgnoringCase) {
  // "D = x" does not define D, because the equals sign must follow the name directly.
  auto v = Values("", {"d=C:\\FILES", "D = x", "E =y", "D=second"});
  EXPECT_EQ(v.FromSettings("D"), "C:\\FILES");  // first line wins
  EXPECT_EQ(v.FromSettings("E"), "");           // blanks before "=" define nothing
  EXPECT_EQ(v.FromSettings("DE"), "");
}

TEST(StartupValues, AnyLooksAtCommandThenSettingsThenEnvironment) {
  auto v = Values("DEBUG=1", {"DEBUG=2", "MSG=ini"}, {{"MSG", "env"}, {"COMSPEC", "c"}});
  EXPECT_EQ(v.Any("DEBUG"), "1");
  EXPECT_EQ(v.Any("MSG"), "ini");
  EXPECT_EQ(v.Any("COMSPEC"), "c");
  // FromCommand does not fall through to the settings, where MSG is "ini".
  EXPECT_EQ(v.FromCommand("MSG"), "");
}

TEST(StartupValues, NumericNameGivesTheNthCommandWord) {
  auto v = Values("int x=1");
  EXPECT_EQ(v.FromCommand("1"), "int");
  EXPECT_EQ(v.FromCommand("2"), "x=1");
  EXPECT_EQ(v.FromCommand("3"), "");
}

TEST(StartupValues, SettingsTextAcceptsAnyLineEndAndCutsLongLines) {
  // The last line has 302 characters and no line end; the cut at 254 keeps "C=" and 252 of the
  // x's.
  std::string text = "A=1\r\nB=2\nC=" + std::string(300, 'x');
  auto lines = StartupValues::ParseSettingsText(text);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "A=1");
  EXPECT_EQ(lines[1], "B=2");
  EXPECT_EQ(lines[2].size(), 254u);
}

}  // namespace
}  // namespace dz
