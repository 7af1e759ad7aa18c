// End-to-end runs of the real program with the options that stand beside
// the command words: refused options touch nothing, --config and command
// words take precedence over DIZSCOUT.INI, the log options, and the
// program's own files lying among the uploads.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <sstream>

#include "rules/rule_file.h"
#include "tests/finder/finder_fixture.h"
#include "tests/rules/rule_test_support.h"
#include "tests/testing/archive_fixtures.h"
#include "tests/testing/test_support.h"

namespace dz {
namespace {

namespace fs = std::filesystem;
using testing::BatchRun;
using testing::ProgramResult;
using testing::ReadFile;
using testing::ReadLines;
using testing::RunProgram;
using testing::TempDir;
using testing::WriteFile;

ProgramResult Dizscout(const fs::path& cwd, std::vector<std::string> words,
                       const std::vector<std::string>& env = {}) {
  words.insert(words.begin(), testing::BuiltProgram("dizscout"));
  return RunProgram(words, cwd.string(), env);
}

std::size_t Count(const std::string& text, const std::string& line) {
  std::size_t n = 0;
  for (const std::string& l : testing::TextLines(text)) n += l == line;
  return n;
}

// A board whose run would change a good deal: an archive a rule moves, one
// described by the capture that gets FILE_NFO.DIZ and the message file.
void BusyBoard(const fs::path& dir) {
  fs::create_directories(dir / "UP");
  fs::create_directories(dir / "GAMES");
  testing::MakeZip(dir / "UP" / "FOO.ZIP", {{"FILE_ID.DIZ", "Great games for all\r\n"}});
  testing::MakeZip(dir / "UP" / "CAP.ZIP", {{"PROG.EXE", "MZ"}});
  WriteFile(dir / "UP" / "NOTE.TXT", "plain");
  WriteFile(dir / "CAPTURE.TXT", "CAP.ZIP         12345  01-01-93  Described by the capture\r\n");
  WriteFile(dir / "ADVERT.TXT", "Uploaded to the Example BBS\r\n");
  WriteFile(dir / "DIZSCOUT.INI", "D=UP\r\nI=" + (dir / "CAPTURE.TXT").string() +
                                      "\r\nE=" + (dir / "FILES.DIR").string() +
                                      "\r\nS=YES\r\nDIZ=Y\r\nMSG=" + (dir / "ADVERT.TXT").string() +
                                      "\r\n");
  RuleFile rules((dir / "SMARTDIR").string(), "SMARTDIR");
  ASSERT_TRUE(rules.Create().ok());
  ASSERT_TRUE(rules.Open(RuleFile::kShared).ok());
  rules.record() =
      testing::Rule(1, "GAMES", "", (dir / "GAMES.DIR").string(), (dir / "GAMES").string() + "/");
  ASSERT_TRUE(rules.Add().ok());
}

TEST(OptionsRun, ARefusedOptionChangesNothingAndEndsWithExitCodeTwo) {
  const struct {
    std::vector<std::string> args;
    std::string told;  // on standard error
    bool usage;
  } cases[] = {
      {{"--frobnicate"}, "dizscout: unknown option --frobnicate; nothing was done.", true},
      {{"D=UP", "-n"}, "dizscout: unknown option -n; nothing was done.", true},
      {{"--report-to=x.json"},
       "dizscout: unknown option --report-to=x.json; nothing was done.",
       true},
      {{"--config"}, "dizscout: --config needs a file name; nothing was done.", true},
      {{"--timestamps=1"}, "dizscout: --timestamps takes no value; nothing was done.", true},
      {{"--config", "NO-SUCH.INI"},
       "dizscout: the settings file NO-SUCH.INI given with --config cannot be read; nothing was "
       "done.",
       false},
      {{"--log", "NO/SUCH/DIR/RUN.LOG"},
       "dizscout: the log file NO/SUCH/DIR/RUN.LOG cannot be opened: ",
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.front());
    TempDir dir;
    BusyBoard(dir.path());
    const auto before = testing::SnapshotTree(dir.path());
    ProgramResult r = Dizscout(dir.path(), c.args);
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.rfind(c.told, 0), 0u) << r.err;
    EXPECT_EQ(r.err.find("\nUsage:\n") != std::string::npos, c.usage) << r.err;
    EXPECT_TRUE(testing::SnapshotTree(dir.path()) == before) << "the tree changed";
  }
}

TEST(OptionsRun, CommandWordsComeFirstThenTheSettingsFileThenTheDefaults) {
  const struct {
    const char* name;
    std::vector<std::string> args;
    const char* listing;  // the listing that gets the one entry; nullptr: none
    const char* upload;
  } cases[] = {
      {"the settings file alone", {}, "ONE.DIR", "A.TXT"},
      {"D on the command line", {"D=UP2"}, "ONE.DIR", "B.TXT"},
      {"d=, in any case", {"d=UP2", "e=TWO.DIR"}, "TWO.DIR", "B.TXT"},
      {"--config instead of DIZSCOUT.INI", {"--config", "OTHER.INI"}, "THREE.DIR", "B.TXT"},
      {"--config=, and E over it", {"--config=OTHER.INI", "E=FOUR.DIR"}, "FOUR.DIR", "B.TXT"},
      {"an empty E on the command line", {"E="}, nullptr, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    fs::create_directories(dir / "UP1");
    fs::create_directories(dir / "UP2");
    WriteFile(dir / "UP1" / "A.TXT", "a");
    WriteFile(dir / "UP2" / "B.TXT", "bb");
    WriteFile(dir / "DIZSCOUT.INI", "D=UP1\r\nI=NONE.TXT\r\nE=" + (dir / "ONE.DIR").string() +
                                        "\r\nE=" + (dir / "WRONG.DIR").string() + "\r\n");
    WriteFile(dir / "OTHER.INI",
              "D=UP2\r\nI=NONE.TXT\r\nE=" + (dir / "THREE.DIR").string() + "\r\n");
    std::vector<std::string> args = c.args;
    // A relative E is taken from the search directory; these are given whole.
    for (std::string& a : args)
      if (a.starts_with("E=") || a.starts_with("e=")) {
        if (a.size() > 2) a = a.substr(0, 2) + (dir / a.substr(2)).string();
      }
    ProgramResult r = Dizscout(dir.path(), args);
    // Without an export listing the syntax screen is all there is: nothing started.
    ASSERT_EQ(r.exit_code, c.listing == nullptr ? 2 : 0) << r.out << r.err;
    std::vector<std::string> written;
    for (const char* l : {"ONE.DIR", "TWO.DIR", "THREE.DIR", "FOUR.DIR", "WRONG.DIR"})
      if (fs::exists(dir / l)) written.push_back(l);
    if (c.listing == nullptr) {
      EXPECT_TRUE(written.empty());
      EXPECT_NE(r.out.find("SYNTAX:"), std::string::npos) << r.out;
      continue;
    }
    EXPECT_EQ(written, std::vector<std::string>{c.listing});
    std::vector<std::string> lines = ReadLines(dir / c.listing);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].substr(0, 12), Fit(c.upload, 12));
  }
}

TEST(OptionsRun, FinderWordsOnTheCommandLineTakePrecedenceToo) {
  BatchRun run;
  run.Settings({"LIMIT=5", "NODIZ=YES"});
  WriteFile(run.up() / "A.ZIP", "not read: NODIZ");
  // Lines of 45 characters, which the rewrap leaves one a line.
  const std::string a(45, 'a'), b(45, 'b'), c(45, 'c');
  WriteFile(run.dir() / "CAPTURE.TXT", "A.ZIP           12345  01-01-93  " + a + "\r\n" +
                                           std::string(31, ' ') + "| " + b + "\r\n" +
                                           std::string(31, ' ') + "| " + c + "\r\n");
  ASSERT_EQ(run.Run({"LIMIT=1"}).exit_code, 0);
  EXPECT_EQ(ReadLines(run.listing()),
            std::vector<std::string>{BatchRun::FirstLine("A.ZIP", 15, a)});
}

TEST(OptionsRun, TheLogGoesToTheLogFileTooWithTheTimeBeforeEveryLine) {
  BatchRun run;
  run.Settings();
  WriteFile(run.up() / "A.TXT", "x");
  WriteFile(run.dir() / "RUN.LOG", "an earlier run\n");
  ProgramResult r = run.Run({"--log", "RUN.LOG", "--timestamps"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const std::regex stamped(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d .*)");
  std::vector<std::string> out = testing::TextLines(r.out);
  ASSERT_FALSE(out.empty());
  for (const std::string& line : out) EXPECT_TRUE(std::regex_match(line, stamped)) << line;
  EXPECT_NE(r.out.find(" NO FILE_ID.DIZ CONTAINED WITHIN A.TXT\n"), std::string::npos) << r.out;
  EXPECT_EQ(ReadFile(run.dir() / "RUN.LOG"), "an earlier run\n" + r.out);

  // Without --timestamps the lines are as they always were; the file grows.
  ProgramResult again = run.Run({"R=YES", "--log=RUN.LOG"});
  ASSERT_EQ(again.exit_code, 0);
  EXPECT_EQ(testing::TextLines(again.out).front().rfind("Options: ", 0), 0u) << again.out;
  EXPECT_EQ(ReadFile(run.dir() / "RUN.LOG"), "an earlier run\n" + r.out + again.out);
}

TEST(OptionsRun, Cp437IsShownAsUtf8UnderAUtf8LocaleAndTheListingKeepsIt) {
  const struct {
    const char* lang;
    std::string shown;
  } cases[] = {
      {"C.UTF-8", "Caf\xC3\xA9 \xE2\x95\x90 menu"},
      {"en_US.utf8", "Caf\xC3\xA9 \xE2\x95\x90 menu"},
      {"C", "Caf\x82 \xCD menu"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.lang);
    BatchRun run;
    run.Settings({"FILTER=OFF"});
    WriteFile(run.up() / "A.TXT", "x");
    WriteFile(run.dir() / "CAPTURE.TXT", "A.TXT           12345  01-01-93  Caf\x82 \xCD menu\r\n");
    ProgramResult r =
        run.Run({"--log", "RUN.LOG"}, {"LC_ALL=", "LC_CTYPE=", std::string("LANG=") + c.lang});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.out.find(c.shown), std::string::npos) << r.out;
    EXPECT_NE(ReadFile(run.dir() / "RUN.LOG").find(c.shown), std::string::npos);
    EXPECT_EQ(ReadLines(run.listing()),
              std::vector<std::string>{BatchRun::FirstLine("A.TXT", 1, "Caf\x82 \xCD menu")});
  }
}

TEST(OptionsRun, TheProgramsOwnFilesInTheSearchDirectoryAreNeverUploads) {
  TempDir dir;
  WriteFile(dir / "DIZSCOUT.INI", "D=.\r\nI=NONE.TXT\r\nE=FILES.DIR\r\nMSG=ADVERT.TXT\r\n");
  WriteFile(dir / "ADVERT.TXT", "advert\r\n");
  WriteFile(dir / "FILES.DIR", "Uploads of the week\r\n");
  WriteFile(dir / "A.TXT", "x");
  const std::vector<std::string> told = {
      "NOT AN UPLOAD, LEFT OUT: FILES.DIR (the export listing)",
      "NOT AN UPLOAD, LEFT OUT: DIZSCOUT.INI (the settings file)",
      "NOT AN UPLOAD, LEFT OUT: SMARTDIR (the rule file)",
      "NOT AN UPLOAD, LEFT OUT: ADVERT.TXT (the message file)",
      "NOT AN UPLOAD, LEFT OUT: RUN.LOG (the log file)",
  };
  for (int pass = 1; pass <= 2; ++pass) {
    SCOPED_TRACE(pass);
    ProgramResult r = Dizscout(dir.path(), {"--log", "RUN.LOG"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    for (const std::string& line : told) EXPECT_EQ(Count(r.out, line), 1u) << line << "\n" << r.out;
    EXPECT_EQ(
        ReadLines(dir / "FILES.DIR"),
        (std::vector<std::string>{"Uploads of the week", BatchRun::NotFoundLine("A.TXT", 1)}));
  }
  // A settings file that --config names is the program's own as well.
  fs::rename(dir / "DIZSCOUT.INI", dir / "BOARD.INI");
  ProgramResult r = Dizscout(dir.path(), {"--config", "BOARD.INI", "R=YES"});
  EXPECT_EQ(Count(r.out, "NOT AN UPLOAD, LEFT OUT: BOARD.INI (the settings file)"), 1u) << r.out;
  EXPECT_EQ(ReadFile(dir / "FILES.DIR").find("BOARD.INI"), std::string::npos);
}

TEST(OptionsRun, ASettingsLineThatDefinesNothingIsNamedOnce) {
  const std::vector<std::string> named = {
      "DIZSCOUT.INI LINE 4 DEFINES NOTHING (BLANK BEFORE =): TIMEOUT = 30",
      "DIZSCOUT.INI LINE 5 DEFINES NOTHING (UNKNOWN WORD): TIMOUT=30",
  };
  for (bool runs : {true, false}) {
    SCOPED_TRACE(runs ? "a run" : "the syntax screen");
    BatchRun run;
    run.Settings({"TIMEOUT = 30", "TIMOUT=30", "; a comment=yes", "LIMIT=3"});
    WriteFile(run.up() / "A.TXT", "x");
    ProgramResult r = run.Run(runs ? std::vector<std::string>{} : std::vector<std::string>{"E="});
    ASSERT_EQ(r.exit_code, runs ? 0 : 2) << r.err;
    const std::string& where = runs ? r.out : r.err;
    for (const std::string& line : named)
      EXPECT_EQ(Count(where, line), 1u) << line << "\n" << where;
    EXPECT_EQ(r.out.find("a comment"), std::string::npos);
    EXPECT_EQ(r.out.find("LIMIT=3"), std::string::npos);
  }
}

}  // namespace
}  // namespace dz
