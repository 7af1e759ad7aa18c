// The interpreter's command-line text: splitting DOS tails, redirection, and
// the quoting that keeps any file name one word.
#include "services/command/command_line.h"

#include <gtest/gtest.h>

namespace dz {
namespace {

struct TailCase {
  std::string tail;
  std::vector<std::string> words;
  std::string redirect;  // "" none
  bool append = false;
};

TEST(ParseTail, SplitsWordsQuotesAndRedirection) {
  const TailCase cases[] = {
      {"PKUNZIP FOO.ZIP      FILE_ID.DIZ /O > NUL",
       {"PKUNZIP", "FOO.ZIP", "FILE_ID.DIZ", "/O"},
       "NUL"},
      {"PKUNZIP \"A B.ZIP\" X>NUL", {"PKUNZIP", "A B.ZIP", "X"}, "NUL"},
      {"ECHO \"say \"\"hi\"\"\"", {"ECHO", "say \"hi\""}, ""},
      {"ECHO \"\"", {"ECHO", ""}, ""},
      {"ECHO a\"b c\"d", {"ECHO", "ab cd"}, ""},
      {"ECHO \">\" \"|\" \"<\"", {"ECHO", ">", "|", "<"}, ""},
      {"ECHO x >> LOG.TXT", {"ECHO", "x"}, "LOG.TXT", true},
      {"ECHO x >\"MY LOG\"", {"ECHO", "x"}, "MY LOG"},
      {"  \t ", {}, ""},
      {"LHA A \"FOO.LZH     \" DUMMY$$.$$$ C:\\PCB\\AD.TXT",
       {"LHA", "A", "FOO.LZH     ", "DUMMY$$.$$$", "C:\\PCB\\AD.TXT"},
       ""},
  };
  for (const auto& c : cases) {
    ParsedTail p = ParseTail(c.tail);
    ASSERT_TRUE(p.ok()) << c.tail << ": " << p.error;
    EXPECT_EQ(p.words, c.words) << c.tail;
    if (c.redirect.empty()) {
      EXPECT_FALSE(p.output) << c.tail;
    } else {
      ASSERT_TRUE(p.output) << c.tail;
      EXPECT_EQ(p.output->target, c.redirect) << c.tail;
      EXPECT_EQ(p.output->append, c.append) << c.tail;
    }
  }
}

TEST(ParseTail, RefusesWhatItCannotRun) {
  for (std::string tail :
       {"ECHO \"open", "ECHO x | MORE", "SORT < LIST", "ECHO >", "ECHO > A > B"}) {
    EXPECT_FALSE(ParseTail(tail).ok()) << tail;
  }
}

TEST(QuoteArgument, KeepsEveryNameOneWordWithItsBytes) {
  const std::string names[] = {
      "FOO.ZIP",
      "&$'()%^`.ZIP",
      "A B.ZIP",
      "SAY\"HI\".ZIP",
      "X>NUL",
      "A|B",
      "A<B",
      "C:\\PCB\\AD.TXT",
      "/srv/bbs/A.ZIP",
      "50%OFF.ZIP",
      "a;b",
      "$(id)",
      "`id`.ZIP",
      "'x'",
      "\"",
      "\"\"",
      ">",
      "-O.ZIP",
  };
  for (const auto& name : names) {
    std::string line = "PKUNZIP " + QuoteArgument(name) + " FILE_ID.DIZ";
    ParsedTail p = ParseTail(line);
    ASSERT_TRUE(p.ok()) << name;
    ASSERT_EQ(p.words.size(), 3u) << name;
    EXPECT_EQ(p.words[1], name);
    EXPECT_FALSE(p.output) << name;
  }
}

TEST(QuoteArgument, DropsPaddingBlanksAndQuotesOnlyWhatNeedsIt) {
  EXPECT_EQ(QuoteArgument("FOO.ZIP     "), "FOO.ZIP");
  EXPECT_EQ(QuoteArgument("C:\\PCB\\AD.TXT"), "C:\\PCB\\AD.TXT");
  EXPECT_EQ(QuoteArgument("A&B.ZIP "), "\"A&B.ZIP\"");
  EXPECT_EQ(QuoteArgument("SAY\"HI"), "\"SAY\"\"HI\"");
  EXPECT_EQ(QuoteArgument("   "), "\"\"");
}

TEST(JoinArguments, GivesBackTheSameWordsAndKeepsOperators) {
  std::vector<std::string> args = {"PKUNZIP", "A B.ZIP", "x\"y", "", "&$'()%^`", ">", "NUL"};
  ParsedTail p = ParseTail(JoinArguments(args));
  ASSERT_TRUE(p.ok());
  EXPECT_EQ(p.words, std::vector<std::string>(args.begin(), args.end() - 2));
  ASSERT_TRUE(p.output);
  EXPECT_EQ(p.output->target, "NUL");
  // A ">" inside a word is text, not an operator.
  p = ParseTail(JoinArguments({"ECHO", "a>b"}));
  EXPECT_EQ(p.words, (std::vector<std::string>{"ECHO", "a>b"}));
  EXPECT_FALSE(p.output);
}

TEST(SplitProgramLine, FindsTheInterpreterAndTheTail) {
  struct Case {
    std::string line, comspec, tail;
  } cases[] = {
      {"C:\\COMMAND.COM /C PKUNZIP FOO.ZIP FILE_ID.DIZ /O > NUL", "C:\\COMMAND.COM",
       "PKUNZIP FOO.ZIP FILE_ID.DIZ /O > NUL"},
      {"/opt/dz/dizscout-command /c ARJ E X.ARJ", "/opt/dz/dizscout-command", "ARJ E X.ARJ"},
      {"\"/opt/my tools/cmd\" /C LHA E X.LZH", "/opt/my tools/cmd", "LHA E X.LZH"},
      {"/bin/x/Cfoo /C ECHO", "/bin/x/Cfoo", "ECHO"},
      {" /C ECHO", "", "ECHO"},
  };
  for (const auto& c : cases) {
    auto split = SplitProgramLine(c.line);
    ASSERT_TRUE(split) << c.line;
    EXPECT_EQ(split->comspec, c.comspec) << c.line;
    EXPECT_EQ(split->tail, c.tail) << c.line;
  }
  EXPECT_FALSE(SplitProgramLine("C:\\COMMAND.COM PKUNZIP"));
  EXPECT_FALSE(SplitProgramLine("C:\\COMMAND.COM /CX"));
}

}  // namespace
}  // namespace dz
