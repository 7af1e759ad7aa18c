// End-to-end start-up: the real program in batch mode, without a terminal.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/rules/rule_test_support.h"
#include "tests/testing/test_support.h"

namespace dz {
namespace {

using testing::ProgramResult;
using testing::ReadFile;
using testing::RunProgram;
using testing::TempDir;
using testing::WriteFile;

namespace fs = std::filesystem;

ProgramResult Dizscout(const TempDir& dir, std::vector<std::string> words = {},
                       const std::vector<std::string>& env = {}) {
  words.insert(words.begin(), testing::BuiltProgram("dizscout"));
  return RunProgram(words, dir.str(), env);
}

// A settings file that would start a run over UP with a listing.
void RunnableSettings(const TempDir& dir) {
  fs::create_directory(dir / "UP");
  WriteFile(dir / "UP" / "A.TXT", "x");
  WriteFile(dir / "DIZSCOUT.INI", "D=" + (dir / "UP").string() +
                                      "\r\nI=X.TXT\r\nE=" + (dir / "FILES.DIR").string() + "\r\n");
}

TEST(Startup, OwnWordsAnswerWithoutTouchingAnyFile) {
  for (const char* word : {"--help", "-h", "/?", "--version"}) {
    TempDir dir;
    RunnableSettings(dir);
    auto r = Dizscout(dir, {word});
    EXPECT_EQ(r.exit_code, 0) << word;
    if (std::string(word) == "--version") {
      EXPECT_EQ(r.out.rfind("dizscout ", 0), 0u) << r.out;
    } else {
      EXPECT_NE(r.out.find("dizscout INT=YES"), std::string::npos) << r.out;
      EXPECT_NE(r.out.find("DIZSCOUT.INI"), std::string::npos);
      // The exit-code table, one line per code, for the scheduler's author.
      for (const char* code :
           {"\n   0  everything asked was done", "\n   2  nothing was started",
            "\n   3  interrupted", "\n   4  the run ended but some work", "\n  32  another station",
            "\n  46  ", "\n  47  ", "\n  90  the rule file is damaged"})
        EXPECT_NE(r.out.find(code), std::string::npos) << code << "\n" << r.out;
    }
    EXPECT_FALSE(fs::exists(dir / "FILES.DIR")) << word;
    EXPECT_FALSE(fs::exists(dir / "SMARTDIR")) << word;
  }
}

TEST(Startup, BatchWithoutImportOrExportPrintsTheSyntaxScreenAndWritesNoListing) {
  for (const char* ini : {"D=UP\r\nI=X.TXT\r\n", "D=UP\r\nE=FILES.DIR\r\n", ""}) {
    TempDir dir;
    fs::create_directory(dir / "UP");
    WriteFile(dir / "UP" / "A.TXT", "x");
    WriteFile(dir / "DIZSCOUT.INI", ini);
    auto r = Dizscout(dir);
    EXPECT_EQ(r.exit_code, 2) << "nothing was started";
    EXPECT_NE(r.out.find("SYNTAX:"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("DIZSCOUT INT=YES"), std::string::npos);
    EXPECT_FALSE(fs::exists(dir / "FILES.DIR"));
    EXPECT_FALSE(fs::exists(dir / "UP" / "FILES.DIR"));
  }
}

// Headless, the syntax screen says why it is shown, as sentences on
// standard error: which words are missing and where DIZSCOUT.INI was looked for.
TEST(Startup, TheSyntaxScreenSaysWhichSettingsAreMissingAndWhereTheFileWasLookedFor) {
  TempDir dir;
  const std::string here = (dir / "DIZSCOUT.INI").string();
  const std::string beside =
      (fs::path(testing::BuiltProgram("dizscout")).parent_path() / "DIZSCOUT.INI").string();
  const struct {
    const char* ini;  // nullptr: no settings file
    std::vector<std::string> told;
  } cases[] = {
      {"D=UP\r\nI=X.TXT\r\n",
       {"DIZSCOUT.INI lacks E= (export to).", "DIZSCOUT.INI was read from " + here + "."}},
      {"S=YES\r\n",
       {"DIZSCOUT.INI lacks I= (import from) and E= (export to).",
        "DIZSCOUT.INI was read from " + here + "."}},
      {nullptr,
       {"DIZSCOUT.INI lacks I= (import from) and E= (export to).",
        "DIZSCOUT.INI was not found; it was looked for as " + here + " and " + beside + "."}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ini ? c.ini : "no settings file");
    fs::remove(dir / "DIZSCOUT.INI");
    if (c.ini) WriteFile(dir / "DIZSCOUT.INI", c.ini);
    auto r = Dizscout(dir);
    EXPECT_EQ(r.exit_code, 2);
    std::string want;
    for (const auto& line : c.told) want += line + "\n";
    want += "Press F8 to see the values DIZSCOUT.INI holds.\n";
    EXPECT_EQ(r.err, want);
    EXPECT_NE(r.out.find("SYNTAX:"), std::string::npos) << "the screen's texts stay on stdout";
  }
}

// An export listing whose directory is missing: the report names the host
// path tried and the DRIVE_ setting that maps its drive, not the DOS path alone.
TEST(Startup, APathNotFoundNamesTheHostPathAndTheDriveSetting) {
  TempDir dir;
  fs::create_directory(dir / "UP");
  WriteFile(dir / "UP" / "A.TXT", "x");
  const struct {
    std::vector<std::string> words;
    std::string error;
  } cases[] = {
      {{"DRIVE_C=" + dir.str()},
       "Error: 3 - Path not found: " + dir.str() + "/NOPE/FILES.DIR (DRIVE_C maps C: to " +
           dir.str() + ")"},
      {{},
       "Error: 3 - Path not found: /NOPE/FILES.DIR (DRIVE_C is not set, so C: is the host "
       "directory /)"},
  };
  ASSERT_FALSE(fs::exists("/NOPE"));
  WriteFile(dir / "DIZSCOUT.INI",
            "D=" + (dir / "UP").string() + "\r\nI=X.TXT\r\nE=C:\\NOPE\\FILES.DIR\r\n");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    auto r = Dizscout(dir, c.words);
    EXPECT_EQ(r.exit_code, 4) << "the upload waits for a listing that can be opened";
    EXPECT_NE(r.out.find("NOT DONE: A.TXT: EXPORT LISTING NOT OPENED: C:\\NOPE\\FILES.DIR: " +
                         c.error.substr(std::string("Error: 3 - ").size())),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.err.find("File : C:\\NOPE\\FILES.DIR"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(c.error), std::string::npos) << r.err;
  }
}

TEST(Startup, CreatesTheRuleFileInTheLaunchDirectory) {
  TempDir dir;
  RunnableSettings(dir);
  auto r = Dizscout(dir);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  ASSERT_TRUE(fs::exists(dir / "SMARTDIR"));
  EXPECT_EQ(testing::RawSql((dir / "SMARTDIR").string(), "SELECT count(*) FROM SMART"), "");
  EXPECT_TRUE(fs::exists(dir / "FILES.DIR"));
}

TEST(Startup, InteractiveModeWithoutATerminalIsRefused) {
  TempDir dir;
  RunnableSettings(dir);
  auto r = Dizscout(dir, {"INT=YES"});
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_NE(r.err.find("terminal"), std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists(dir / "FILES.DIR"));
}

TEST(Startup, DebugLevelOneStartsAFreshReportInTheRootOfTheLaunchDrive) {
  TempDir dir;
  RunnableSettings(dir);
  WriteFile(dir / "DEBUGNFO.TXT", "an old report\r\n");
  auto r = Dizscout(dir, {"DEBUG=1"}, {"DRIVE_C=" + dir.str()});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(ReadFile(dir / "DEBUGNFO.TXT"), "");

  WriteFile(dir / "DEBUGNFO.TXT", "an old report\r\n");
  r = Dizscout(dir, {"DEBUG=1", "DEBUGDIZ=1"}, {"DRIVE_C=" + dir.str()});
  ASSERT_EQ(r.exit_code, 0);
  EXPECT_EQ(ReadFile(dir / "DEBUGNFO.TXT"), "an old report\r\n");
}

TEST(Startup, SaysSoWhenTheDebugReportCannotBeCreated) {
  TempDir dir;
  RunnableSettings(dir);
  auto r = Dizscout(dir, {"DEBUG=1"}, {"DRIVE_C=" + (dir / "missing").string()});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_NE(r.err.find("DEBUGNFO.TXT"), std::string::npos) << r.err;
}

TEST(Startup, ARuleFileOfAnotherLayoutEndsWithTheMismatchBox) {
  TempDir dir;
  RunnableSettings(dir);
  WriteFile(dir / "SMARTDIR", "this is no database, but an operator's file\n");
  auto r = Dizscout(dir);
  EXPECT_EQ(r.exit_code, 47);
  EXPECT_NE(r.err.find("Data file mismatch"), std::string::npos) << r.err;
  EXPECT_EQ(ReadFile(dir / "SMARTDIR"), "this is no database, but an operator's file\n");
  EXPECT_FALSE(fs::exists(dir / "FILES.DIR"));
}

TEST(Startup, ADroppedKeyIsRebuiltAndTheRunGoesOn) {
  TempDir dir;
  RunnableSettings(dir);
  ASSERT_EQ(Dizscout(dir).exit_code, 0);  // creates SMARTDIR
  fs::remove(dir / "FILES.DIR");
  ASSERT_EQ(testing::RawSql((dir / "SMARTDIR").string(), "DROP INDEX SMA_SK"), "");
  auto r = Dizscout(dir);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.err.find("Key file is invalid"), std::string::npos) << r.err;
  EXPECT_TRUE(fs::exists(dir / "FILES.DIR"));
  EXPECT_EQ(testing::RawSql((dir / "SMARTDIR").string(),
                            "SELECT 1/(count(*)=1) FROM sqlite_master WHERE name='SMA_SK'"),
            "");
}

TEST(Startup, ARebuildWhileAnotherStationHoldsTheFileEndsWithCode46) {
  TempDir dir;
  RunnableSettings(dir);
  ASSERT_EQ(Dizscout(dir).exit_code, 0);
  fs::remove(dir / "FILES.DIR");
  const std::string path = (dir / "SMARTDIR").string();
  ASSERT_EQ(testing::RawSql(path, "DROP INDEX SMA_SK"), "");
  // Another station has the file open (its program not yet at the key check).
  testing::SecondStation holder([&] {
    static SharedFile f;
    return SharedFile::Open(path, ShareMode::FromDosCode(0x42), &f).ok() ? 'y' : 'n';
  });
  ASSERT_EQ(holder.answer(), 'y');
  auto r = Dizscout(dir);
  EXPECT_EQ(r.exit_code, 46);
  EXPECT_NE(r.err.find("The file cannot be repaired"), std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists(dir / "FILES.DIR"));
}

TEST(Startup, OddSettingsFilesNeverCrashOrSetAWrongValue) {
  struct Case {
    std::string name;
    std::string ini_tail;
  } cases[] = {
      {"LF line ends", "\nR=YES\n"},
      {"no final line end", "\r\nR=YES"},
      {"binary junk", std::string("\r\n\x00\xff\x1a\x01junk=\x80\r\nR=YES\r\n", 20)},
      {"a very long line", "\r\n" + std::string(5000, 'Z') + "\r\nR=YES\r\n"},
  };
  for (const auto& c : cases) {
    TempDir dir;
    fs::create_directory(dir / "UP");
    WriteFile(dir / "UP" / "A.TXT", "x");
    WriteFile(dir / "FILES.DIR",
              "A.TXT               1  01-01-94  ** Description Not Found **\r\n");
    WriteFile(dir / "DIZSCOUT.INI", "D=" + (dir / "UP").string() + "\r\nI=X.TXT\r\nE=" +
                                        (dir / "FILES.DIR").string() + c.ini_tail);
    auto r = Dizscout(dir);
    EXPECT_EQ(r.exit_code, 0) << c.name << ": " << r.err;
    // R=YES was read: the placeholder was described again.
    EXPECT_EQ(testing::ReadLines(dir / "FILES.DIR").size(), 2u) << c.name;
  }
}

// A mistyped search directory is said, with the host path tried, and the
// exit code tells a board event that nothing was done.
TEST(Startup, AMissingSearchDirectoryIsToldAndEndsWithANonZeroExitCode) {
  TempDir dir;
  const std::string native = (dir / "NOPE").string();
  const struct {
    std::string typed;
    std::vector<std::string> words;
    std::string told;
  } cases[] = {
      {native, {}, "SEARCH DIRECTORY NOT FOUND: " + native + " (" + native + ")"},
      {"C:\\UPLAODS",
       {"DRIVE_C=" + dir.str()},
       "SEARCH DIRECTORY NOT FOUND: C:\\UPLAODS (" + dir.str() + "/UPLAODS)"},
      {"Q:\\UP", {}, "SEARCH DIRECTORY NOT FOUND: Q:\\UP (drive Q: has no DRIVE_Q setting)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    WriteFile(dir / "DIZSCOUT.INI",
              "D=" + c.typed + "\r\nI=X.TXT\r\nE=" + (dir / "FILES.DIR").string() + "\r\n");
    auto r = Dizscout(dir, c.words);
    EXPECT_EQ(r.exit_code, 2) << r.err;
    EXPECT_NE(r.out.find(c.told + "\n"), std::string::npos) << r.out;
    EXPECT_FALSE(fs::exists(dir / "FILES.DIR"));
  }
}

}  // namespace
}  // namespace dz
