// End-to-end batch runs with smart redirection: the real program describes
// uploads from a captured listing and moves them by the rules of SMARTDIR in
// the launch directory. Listings are compared line for line, the stop dialog
// text (on standard error, headless) word for word.
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "rules/rule_file.h"
#include "services/text/fixed_text.h"
#include "tests/finder/finder_fixture.h"
#include "tests/rules/rule_test_support.h"
#include "tests/testing/archive_fixtures.h"

namespace dz {
namespace {

namespace fs = std::filesystem;
using testing::BatchRun;
using testing::ProgramResult;
using testing::ReadFile;
using testing::ReadLines;
using testing::WriteFile;

// A capture line naming an upload, and a continuation line.
std::string Captured(std::string_view name, std::string_view text) {
  return Fit(name, 12) + "    12345  01-01-93  " + std::string(text);
}
std::string Pipe(std::string_view text) { return std::string(31, ' ') + "| " + std::string(text); }

// The first line of an entry as this run writes it.
std::string First(std::string_view name, std::int64_t size, std::string_view text) {
  std::string digits = std::to_string(size);
  return Fit(name, 12) + std::string(9 - digits.size(), ' ') + digits + "  " +
         BatchRun::EntryDate() + "  " + std::string(text);
}

// A description line of 45 characters, which the clean-up's rewrap at 46
// columns leaves as it is, so each stays a line of its own.
std::string Full(std::string_view text) {
  std::string s(text);
  while (s.size() < 45) s += " filler";
  s.resize(45);
  if (s.back() == ' ') s.back() = 'x';
  return s;
}

bool Holds(const std::string& output, const std::string& line) {
  return ("\n" + output).find("\n" + line + "\n") != std::string::npos;
}

// A board: the launch directory of a batch run with its settings, the
// uploads in UP, a captured listing describing them, and the rule file.
class Board {
 public:
  fs::path dir() const { return run_.dir().path(); }
  fs::path up() const { return run_.up(); }
  std::vector<std::string> Listing() const {
    return fs::exists(run_.listing()) ? ReadLines(run_.listing()) : std::vector<std::string>{};
  }

  // Capture phase only (no archives), smart redirection on unless `extra`
  // says S=NO.
  void Settings(const std::vector<std::string>& extra = {}) {
    std::vector<std::string> words = {"NODIZ=YES"};
    bool smart_given = false;
    for (const auto& w : extra) smart_given |= w.rfind("S=", 0) == 0;
    if (!smart_given) words.push_back("S=YES");
    words.insert(words.end(), extra.begin(), extra.end());
    run_.Settings(words);
  }
  void Upload(std::string_view name, const std::string& bytes) { WriteFile(up() / name, bytes); }
  void Capture(const std::vector<std::string>& lines) {
    std::string text;
    for (const auto& l : lines) text += l + "\r\n";
    WriteFile(dir() / "CAPTURE.TXT", text);
  }
  fs::path Area(std::string_view name) {
    fs::create_directory(dir() / name);
    return dir() / name;
  }
  // A rule added through the rule file service, as the rule form adds it.
  void AddRule(unsigned priority, std::string_view one, std::string_view two,
               const std::string& listing, const std::string& directory) {
    RuleFile rules(Rules(), Rules());
    if (!fs::exists(Rules())) {
      ASSERT_TRUE(rules.Create().ok());
    }
    ASSERT_TRUE(rules.Open(RuleFile::kShared).ok());
    rules.record() = testing::Rule(priority, one, two, listing, directory);
    ASSERT_TRUE(rules.Add().ok()) << rules.last().text();
  }
  // A rule written with an SQLite tool: the values exactly as given.
  void AddRuleBySql(const std::string& values) {
    if (!fs::exists(Rules())) {
      RuleFile rules(Rules(), Rules());
      ASSERT_TRUE(rules.Create().ok());
    }
    ASSERT_EQ(testing::RawSql(Rules(), "INSERT INTO SMART VALUES (" + values + ")"), "");
  }
  ProgramResult Run(int timeout_seconds = 60) { return run_.Run({}, {}, timeout_seconds); }
  std::string Rules() const { return (dir() / "SMARTDIR").string(); }

 private:
  BatchRun run_;
};

// The stop dialog's line for a failed move.
std::string ErrorCopying(std::string_view name, std::string_view dir, std::string_view why) {
  return "Error Copying " + Fit(name, 12) + " to " + Fit(dir, 40) + " - " + std::string(why);
}

TEST(RedirectionRun, MovesTheUploadAndStartsTheRulesListingWithItsEntry) {
  Board b;
  b.Settings();
  const std::string zip(1000, 'z');
  b.Upload("FOO.ZIP", zip);
  b.Upload("BAR.TXT", "bar");
  const std::vector<std::string> foo = {Full("Great Games and Tools"), Full("for all the family"),
                                        Full("third line")};
  b.Capture(
      {Captured("FOO.ZIP", foo[0]), Pipe(foo[1]), Pipe(foo[2]), Captured("BAR.TXT", "Plain text")});
  const fs::path games = b.Area("GAMES");
  const std::string games_dir = (b.dir() / "GAMES.DIR").string();
  b.AddRule(5, "game", "", games_dir, games.string() + "/");

  ProgramResult r = b.Run();
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_FALSE(fs::exists(b.up() / "FOO.ZIP"));
  EXPECT_EQ(ReadFile(games / "FOO.ZIP"), zip);
  EXPECT_EQ(ReadLines(games_dir),
            (std::vector<std::string>{First("FOO.ZIP", 1000, foo[0]), Pipe(foo[1]), Pipe(foo[2])}));
  EXPECT_EQ(b.Listing(), std::vector<std::string>{First("BAR.TXT", 3, "Plain text")});
  EXPECT_TRUE(Holds(r.out, "ATTEMPTING TO MOVE FOO.ZIP")) << r.out;
  EXPECT_TRUE(Holds(r.out, "ATTEMPTING TO MOVE BAR.TXT")) << r.out;
  EXPECT_EQ(r.out.find("NO REDIRECTION KEY WORDS FOUND."),
            r.out.rfind("NO REDIRECTION KEY WORDS FOUND."))
      << "said for BAR.TXT only:\n"
      << r.out;
  EXPECT_EQ(r.err, "");
}

TEST(RedirectionRun, PriorityOneWinsOverFive) {
  Board b;
  b.Settings();
  b.Upload("FOO.ZIP", "zip");
  b.Capture({Captured("FOO.ZIP", "Games and Tools")});
  const fs::path five = b.Area("FIVE");
  const fs::path one = b.Area("ONE");
  b.AddRule(5, "TOOLS", "", (b.dir() / "FIVE.DIR").string(), five.string() + "/");
  b.AddRule(1, "GAMES", "", (b.dir() / "ONE.DIR").string(), one.string() + "/");
  ASSERT_EQ(b.Run().exit_code, 0);
  EXPECT_TRUE(fs::exists(one / "FOO.ZIP"));
  EXPECT_FALSE(fs::exists(five / "FOO.ZIP"));
  EXPECT_FALSE(fs::exists(b.dir() / "FIVE.DIR"));
  EXPECT_EQ(ReadLines(b.dir() / "ONE.DIR"),
            std::vector<std::string>{First("FOO.ZIP", 3, "Games and Tools")});
  EXPECT_EQ(b.Listing(), std::vector<std::string>{});
}

TEST(RedirectionRun, ATwoWordRuleNeedsBothWordsInAnyOfTheLines) {
  struct Case {
    std::vector<std::string> lines;
    bool moves;
  };
  const Case cases[] = {
      {{Full("A WINDOWS utility"), Full("the second line"), Full("with a FONT editor")}, true},
      {{Full("A WINDOWS utility"), Full("the second line"), Full("with an editor")}, false},
      {{Full("A DOS utility"), Full("the second line"), Full("with a FONT editor")}, false},
  };
  for (const Case& c : cases) {
    Board b;
    b.Settings();
    b.Upload("FOO.ZIP", "zip");
    b.Capture({Captured("FOO.ZIP", c.lines[0]), Pipe(c.lines[1]), Pipe(c.lines[2])});
    const fs::path area = b.Area("WIN");
    b.AddRule(1, "WINDOWS", "FONT", (b.dir() / "WIN.DIR").string(), area.string() + "/");
    ASSERT_EQ(b.Run().exit_code, 0);
    EXPECT_EQ(fs::exists(area / "FOO.ZIP"), c.moves) << c.lines[0] << " / " << c.lines[2];
    EXPECT_EQ(fs::exists(b.up() / "FOO.ZIP"), !c.moves);
    EXPECT_EQ(b.Listing().size(), c.moves ? 0u : 3u);
  }
}

TEST(RedirectionRun, ARuleWithABlankFirstWordIsSkipped) {
  Board b;
  b.Settings();
  b.Upload("FOO.ZIP", "zip");
  b.Capture({Captured("FOO.ZIP", "Games and Tools")});
  const fs::path skip = b.Area("SKIP");
  const fs::path games = b.Area("GAMES");
  b.AddRule(1, "", "GAME", (b.dir() / "SKIP.DIR").string(), skip.string() + "/");
  b.AddRule(2, "TOOLS", "", (b.dir() / "GAMES.DIR").string(), games.string() + "/");
  ASSERT_EQ(b.Run().exit_code, 0);
  EXPECT_FALSE(fs::exists(skip / "FOO.ZIP"));
  EXPECT_TRUE(fs::exists(games / "FOO.ZIP"));
}

TEST(RedirectionRun, WordsInLinesCutAwayByTheLineLimitDoNotCount) {
  for (int limit : {2, 3}) {
    Board b;
    b.Settings({"LIMIT=" + std::to_string(limit)});
    b.Upload("FOO.ZIP", "zip");
    const std::vector<std::string> lines = {Full("A utility"), Full("the second line"),
                                            Full("with a FONT editor")};
    b.Capture({Captured("FOO.ZIP", lines[0]), Pipe(lines[1]), Pipe(lines[2])});
    const fs::path area = b.Area("FONTS");
    b.AddRule(1, "FONT", "", (b.dir() / "FONTS.DIR").string(), area.string() + "/");
    ASSERT_EQ(b.Run().exit_code, 0);
    const bool moves = limit == 3;
    EXPECT_EQ(fs::exists(area / "FOO.ZIP"), moves) << "LIMIT=" << limit;
    if (!moves) {
      EXPECT_EQ(b.Listing(),
                (std::vector<std::string>{First("FOO.ZIP", 3, lines[0]), Pipe(lines[1])}));
    }
  }
}

// Moves that cannot be made: the upload stays, the stop dialog says why, the
// entry goes to the export listing, later rules are not tried, and the run
// goes on with the next upload.
TEST(RedirectionRun, AFailedMoveKeepsTheUploadAndListsItInTheExportListing) {
  struct Case {
    const char* what;
    std::function<void(Board&)> prepare;
    std::function<std::string(const Board&)> directory;
    std::function<std::string(const Board&)> listing;
    std::function<std::string(const Board&)> why;
  };
  auto area = [](const Board& b) { return (b.dir() / "GAMES").string() + "/"; };
  auto listing = [](const Board& b) { return (b.dir() / "GAMES.DIR").string(); };
  const Case cases[] = {
      {"missing destination directory", [](Board&) {},
       [](const Board& b) { return (b.dir() / "NONE").string() + "/"; }, listing,
       [](const Board&) { return std::string("No such file or directory"); }},
      {"same name in the destination, other case",
       [](Board& b) {
         b.Area("GAMES");
         WriteFile(b.dir() / "GAMES" / "foo.zip", "the operator's own file");
       },
       area, listing,
       [](const Board&) { return std::string("a file of that name is already there"); }},
      {"the search directory itself", [](Board&) {},
       [](const Board& b) { return b.up().string() + "/"; }, listing,
       [](const Board&) { return std::string("the destination is the search directory"); }},
      {"listing in a missing directory", [](Board& b) { b.Area("GAMES"); }, area,
       [](const Board& b) { return (b.dir() / "NODIR" / "GAMES.DIR").string(); },
       [](const Board& b) {
         return "listing " + (b.dir() / "NODIR" / "GAMES.DIR").string() +
                ": No such file or directory";
       }},
      {"no listing named", [](Board& b) { b.Area("GAMES"); }, area,
       [](const Board&) { return std::string(); },
       [](const Board&) { return std::string("the rule names no destination listing"); }},
      {"a drive without a mapping", [](Board&) {},
       [](const Board&) { return std::string("Q:\\GAMES\\"); }, listing,
       [](const Board&) { return std::string("the drive is not mapped"); }},
  };
  for (const Case& c : cases) {
    Board b;
    b.Settings();
    b.Upload("FOO.ZIP", "the upload");
    b.Upload("ZED.TXT", "zed");
    b.Capture({Captured("FOO.ZIP", "Games and Tools"), Captured("ZED.TXT", "Plain text")});
    c.prepare(b);
    b.AddRule(1, "GAME", "", c.listing(b), c.directory(b));
    b.AddRule(2, "TOOLS", "", (b.dir() / "TOOLS.DIR").string(), b.Area("TOOLS").string() + "/");

    ProgramResult r = b.Run();
    // The move was not done: the scheduler is told.
    ASSERT_EQ(r.exit_code, 4) << c.what << "\n" << r.err;
    EXPECT_NE(r.out.find("NOT DONE: FOO.ZIP: NOT MOVED TO "), std::string::npos) << r.out;
    const std::string why = c.why(b);
    EXPECT_TRUE(Holds(r.err, ErrorCopying("FOO.ZIP", c.directory(b), why))) << c.what << "\n"
                                                                            << r.err;
    EXPECT_EQ(ReadFile(b.up() / "FOO.ZIP"), "the upload") << c.what;
    EXPECT_FALSE(fs::exists(b.dir() / "TOOLS" / "FOO.ZIP")) << c.what << ": later rule tried";
    EXPECT_TRUE(Holds(r.out, "NO REDIRECTION KEY WORDS FOUND.")) << c.what;
    EXPECT_EQ(b.Listing(), (std::vector<std::string>{First("FOO.ZIP", 10, "Games and Tools"),
                                                     First("ZED.TXT", 3, "Plain text")}))
        << c.what;
    EXPECT_FALSE(fs::exists(c.listing(b))) << c.what << ": a listing was left behind";
    if (fs::exists(b.dir() / "GAMES" / "foo.zip")) {
      EXPECT_EQ(ReadFile(b.dir() / "GAMES" / "foo.zip"), "the operator's own file");
      std::size_t files = 0;
      for (const auto& e : fs::directory_iterator(b.dir() / "GAMES")) files += e.exists();
      EXPECT_EQ(files, 1u) << c.what;
    }
  }
}

TEST(RedirectionRun, DosPathsResolveThroughTheDriveTableIgnoringCase) {
  Board b;
  b.Settings({"DRIVE_D=" + b.dir().string()});
  b.Upload("foo.zip", "zip");
  b.Capture({Captured("FOO.ZIP", "Games and Tools")});
  b.Area("games");
  const std::string old = "Games area\r\nOLD.ZIP             1  01-01-93  Kept as it was\r\n";
  WriteFile(b.dir() / "GAMES.DIR", old);
  // Written with a database tool: no final backslash, letter case as typed.
  b.AddRuleBySql(R"(1, 'GAME', '', 'd:\Games.Dir', 'D:\GAMES')");
  ProgramResult r = b.Run();
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(fs::exists(b.dir() / "games" / "foo.zip"));
  EXPECT_FALSE(fs::exists(b.up() / "foo.zip"));
  EXPECT_EQ(ReadFile(b.dir() / "GAMES.DIR"), old + First("FOO.ZIP", 3, "Games and Tools") + "\r\n");
  EXPECT_FALSE(fs::exists(b.dir() / "Games.Dir"));
}

TEST(RedirectionRun, WithSmartOffNoRuleIsRead) {
  for (bool smart : {false, true}) {
    Board b;
    b.Settings({smart ? "S=YES" : "S=NO"});
    b.Upload("FOO.ZIP", "zip");
    b.Capture({Captured("FOO.ZIP", "Games and Tools")});
    const fs::path games = b.Area("GAMES");
    // A rule of another layout, read first: with smart on it is named and passed over.
    b.AddRuleBySql("1, 'GAME', '', 'X.DIR', '/" + std::string(50, 'd') + "/'");
    b.AddRule(2, "GAME", "", (b.dir() / "GAMES.DIR").string(), games.string() + "/");
    ProgramResult r = b.Run();
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(fs::exists(games / "FOO.ZIP"), smart);
    EXPECT_EQ(r.out.find("ATTEMPTING TO MOVE") != std::string::npos, smart) << r.out;
    EXPECT_EQ(r.out.find("RULE SKIPPED: Rule record 1 ") != std::string::npos, smart) << r.out;
    EXPECT_EQ(b.Listing().size(), smart ? 0u : 1u);
  }
}

std::vector<std::string> Names(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  return names;
}

TEST(RedirectionRun, ADestinationOnAnotherFileSystemGetsTheFileAndTheSearchDirectoryLosesIt) {
  struct stat shm;
  struct stat tmp;
  if (stat("/dev/shm", &shm) != 0 || stat(fs::temp_directory_path().c_str(), &tmp) != 0 ||
      shm.st_dev == tmp.st_dev) {
    GTEST_SKIP() << "/dev/shm is not a file system of its own here";
  }
  std::string area = "/dev/shm/dzarea-XXXXXX";
  if (mkdtemp(area.data()) == nullptr) GTEST_SKIP() << "/dev/shm is not writable here";
  struct Remove {
    std::string path;
    ~Remove() { fs::remove_all(path); }
  } remove{area};

  Board b;
  b.Settings();
  const std::string zip(200000, 'q');
  b.Upload("FOO.ZIP", zip);
  b.Capture({Captured("FOO.ZIP", "Games and Tools")});
  b.AddRule(1, "GAME", "", area + "/GAMES.DIR", area + "/");
  ProgramResult r = b.Run();
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(ReadFile(area + "/FOO.ZIP"), zip);
  EXPECT_FALSE(fs::exists(b.up() / "FOO.ZIP"));
  EXPECT_EQ(ReadLines(area + "/GAMES.DIR"),
            std::vector<std::string>{First("FOO.ZIP", 200000, "Games and Tools")});
  std::vector<std::string> names = Names(area);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"FOO.ZIP", "GAMES.DIR"}))
      << "a temporary file was left behind";
}

// The destination is a 64 KiB tmpfs mounted in a private mount namespace of
// a child, which runs the program and looks at the result itself.
TEST(RedirectionRun, AFullDestinationLeavesNoPartialFileAndTheUploadInPlace) {
  Board b;
  b.Settings();
  const std::string zip(300000, 'f');
  b.Upload("FOO.ZIP", zip);
  b.Capture({Captured("FOO.ZIP", "Games and Tools")});
  const fs::path full = b.Area("FULL");
  const std::string listing = (b.dir() / "FULL.DIR").string();
  b.AddRule(1, "GAME", "", listing, full.string() + "/");
  testing::ExpectChildResult(testing::InChild([&]() -> std::string {
    if (unshare(CLONE_NEWNS) != 0) return "SKIP: no private mount namespace here (needs root)";
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
      return "SKIP: cannot make mounts private";
    if (mount("dztest", full.c_str(), "tmpfs", 0, "size=64k") != 0)
      return "SKIP: cannot mount a tmpfs";
    ProgramResult r = b.Run();
    if (r.exit_code != 4) return "exit code " + std::to_string(r.exit_code) + ": " + r.err;
    if (!Names(full).empty()) return "left in the destination: " + Names(full).front();
    if (ReadFile(b.up() / "FOO.ZIP") != zip) return "the upload changed";
    const std::string why = ErrorCopying("FOO.ZIP", full.string() + "/", "No space left on device");
    if (!Holds(r.err, why)) return "no stop dialog line: " + r.err;
    if (b.Listing() != std::vector<std::string>{First("FOO.ZIP", 300000, "Games and Tools")})
      return "the export listing does not hold the entry";
    if (fs::exists(listing)) return "the destination listing was left behind";
    return "";
  }));
}

// The destination listing is beyond the file-size limit of the child that
// runs the program, so its entry cannot be appended: the copy is taken
// back, the upload stays and its entry goes to the export listing.
TEST(RedirectionRun, AnEntryThatCannotBeAppendedIsNamedAndTheUploadStays) {
  Board b;
  b.Settings();
  b.Upload("FOO.ZIP", "zip");
  b.Capture({Captured("FOO.ZIP", "Games and Tools")});
  const fs::path games = b.Area("GAMES");
  const std::string listing = (b.dir() / "GAMES.DIR").string();
  const std::string old(100 * 1024, '#');
  WriteFile(listing, old + "\r\n");
  b.AddRule(1, "GAME", "", listing, games.string() + "/");
  testing::ExpectChildResult(testing::InChild([&]() -> std::string {
    signal(SIGXFSZ, SIG_IGN);  // a write beyond the limit fails instead
    struct rlimit limit = {64 * 1024, 64 * 1024};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return "SKIP: cannot limit file sizes";
    ProgramResult r = b.Run();
    if (r.exit_code != 4) return "exit code " + std::to_string(r.exit_code) + ": " + r.err;
    if (!Holds(r.out, "ENTRY FOR FOO.ZIP NOT WRITTEN TO " + listing + ": File too large"))
      return "no log line: " + r.out;
    if (!Holds(r.out, "NO REDIRECTION KEY WORDS FOUND.")) return "no fall-back line: " + r.out;
    if (ReadFile(b.up() / "FOO.ZIP") != "zip") return "the upload moved";
    if (!Names(games).empty()) return "the copy was left in the destination";
    if (ReadFile(listing) != old + "\r\n") return "the destination listing changed";
    if (b.Listing() != std::vector<std::string>{First("FOO.ZIP", 3, "Games and Tools")})
      return "the export listing does not hold the entry";
    return "";
  }));
}

// A run that meets a damaged rule file ends in seconds, with what happened
// in its log or its report; before, each of these ran for ever.
TEST(RedirectionRun, ARuleWhosePriorityIsNotAnIntegerIsSkippedOnceAndTheRunEnds) {
  // 3.5 sorts before the rule of priority 4, the others after every
  // integer: in both places the rules after it are still tried.
  const char* odd[] = {"''", "'five'", "3.5", "X'00ff'"};
  for (const char* value : odd) {
    Board b;
    b.Settings();
    b.Upload("FOO.ZIP", "the upload");
    b.Capture({Captured("FOO.ZIP", "Great game here")});
    const fs::path games = b.Area("GAMES");
    b.AddRule(1, "NOPE", "", (b.dir() / "NOPE.DIR").string(), b.Area("NOPE").string() + "/");
    b.AddRule(2, "ALSO", "", (b.dir() / "NOPE.DIR").string(), b.Area("NOPE").string() + "/");
    b.AddRule(4, "GAME", "", (b.dir() / "GAMES.DIR").string(), games.string() + "/");
    ASSERT_EQ(testing::RawSql(b.Rules(), std::string("UPDATE SMART SET PRIORITY = ") + value +
                                             " WHERE rowid = 2"),
              "");

    ProgramResult r = b.Run(/*timeout_seconds=*/15);
    ASSERT_EQ(r.exit_code, 0) << value << "\n" << r.out.substr(0, 2000) << r.err;
    const std::string skipped =
        "RULE SKIPPED: Rule record 2 does not fit the record layout (PRIORITY)";
    EXPECT_EQ(r.out.find(skipped), r.out.rfind(skipped)) << value << ": said more than once";
    const bool before_game = std::string_view(value) == "3.5";
    EXPECT_EQ(r.out.find(skipped) != std::string::npos, before_game)
        << value << ": the rule that moves the file comes first unless it sorts after 3.5\n"
        << r.out;
    EXPECT_EQ(ReadFile(games / "FOO.ZIP"), "the upload") << value;
    EXPECT_FALSE(fs::exists(b.up() / "FOO.ZIP")) << value;
    EXPECT_EQ(r.err, "") << value;
  }
}

TEST(RedirectionRun, ABadRuleAfterTheLastGoodOneIsSkippedOnceAndTheFileListedHere) {
  Board b;
  b.Settings();
  b.Upload("FOO.ZIP", "the upload");
  b.Capture({Captured("FOO.ZIP", "Great game here")});
  b.AddRule(1, "NOPE", "", (b.dir() / "NOPE.DIR").string(), b.Area("NOPE").string() + "/");
  b.AddRule(2, "GAME", "", (b.dir() / "GAMES.DIR").string(), b.Area("GAMES").string() + "/");
  ASSERT_EQ(testing::RawSql(b.Rules(), "UPDATE SMART SET PRIORITY = '' WHERE rowid = 2"), "");

  ProgramResult r = b.Run(/*timeout_seconds=*/15);
  ASSERT_EQ(r.exit_code, 0) << r.out.substr(0, 2000) << r.err;
  const std::string skipped =
      "RULE SKIPPED: Rule record 2 does not fit the record layout (PRIORITY)";
  EXPECT_TRUE(Holds(r.out, skipped)) << r.out;
  EXPECT_EQ(r.out.find(skipped), r.out.rfind(skipped));
  EXPECT_TRUE(Holds(r.out, "NO REDIRECTION KEY WORDS FOUND.")) << r.out;
  EXPECT_EQ(b.Listing(), std::vector<std::string>{First("FOO.ZIP", 10, "Great game here")});
}

TEST(RedirectionRun, ADamagedRuleFileEndsTheRunWithItsReportOrIsMended) {
  struct Case {
    const char* what;
    std::function<void(const std::string& rules)> damage;
    bool mended;         // the key is rebuilt and the run goes on
    const char* report;  // else the stop dialog's error line
  };
  const Case cases[] = {
      {"an index entry missing",
       [](const std::string& rules) {
         ASSERT_EQ(testing::RawSql(
                       rules,
                       "DROP INDEX SMA_SK; CREATE UNIQUE INDEX SMA_SK ON SMART (PRIORITY, "
                       "upper(rtrim(WORD_ONE)), upper(rtrim(WORD_TWO)) DESC) WHERE rowid <> 2; "
                       "PRAGMA writable_schema = ON; UPDATE sqlite_master SET sql = 'CREATE "
                       "UNIQUE INDEX SMA_SK ON SMART (PRIORITY, upper(rtrim(WORD_ONE)), "
                       "upper(rtrim(WORD_TWO)) DESC)' WHERE name = 'SMA_SK'"),
                   "");
       },
       true, nullptr},
      {"max rootpage disagrees with header",
       [](const std::string& rules) {
         ASSERT_EQ(testing::RawSql(rules, "PRAGMA auto_vacuum = FULL; VACUUM"), "");
         std::fstream io(rules, std::ios::in | std::ios::out | std::ios::binary);
         io.seekp(52);
         const char root[4] = {0, 0, 0, 9};
         io.write(root, 4);
       },
       false, "Error: 90 - The rule file is damaged: max rootpage (4) disagrees with header (9)"},
  };
  for (const Case& c : cases) {
    Board b;
    b.Settings();
    b.Upload("FOO.ZIP", "the upload");
    b.Capture({Captured("FOO.ZIP", "Great game here")});
    const fs::path games = b.Area("GAMES");
    b.AddRule(1, "NOPE", "", (b.dir() / "NOPE.DIR").string(), b.Area("NOPE").string() + "/");
    b.AddRule(2, "GAME", "", (b.dir() / "GAMES.DIR").string(), games.string() + "/");
    b.AddRule(3, "OTHER", "", (b.dir() / "NOPE.DIR").string(), b.Area("NOPE").string() + "/");
    c.damage(b.Rules());

    ProgramResult r = b.Run(/*timeout_seconds=*/15);
    // A rule file that cannot be used ends the program with its own code.
    ASSERT_EQ(r.exit_code, c.mended ? 0 : 90) << c.what << "\n" << r.out.substr(0, 2000) << r.err;
    if (c.mended) {
      EXPECT_TRUE(Holds(r.err, "   Key file is invalid")) << c.what << "\n" << r.err;
      EXPECT_EQ(ReadFile(games / "FOO.ZIP"), "the upload") << c.what << "\n" << r.out;
      EXPECT_EQ(testing::RawSql(b.Rules(), "SELECT 1"), "");
    } else {
      EXPECT_NE(r.err.find(c.report), std::string::npos) << c.what << "\n" << r.err;
      EXPECT_EQ(ReadFile(b.up() / "FOO.ZIP"), "the upload") << c.what;
      EXPECT_TRUE(b.Listing().empty()) << c.what << ": the run went on";
    }
  }
}

// A run killed after the copy into the destination and before the upload
// went leaves the file in both places; the next run finishes that move.
TEST(RedirectionRun, AMoveThatAKilledRunLeftHalfDoneIsFinished) {
  struct Case {
    const char* what;
    bool entry_written;  // the killed run had written the destination entry
  };
  for (const Case c : {Case{"killed before the entry", false}, Case{"killed after it", true}}) {
    Board b;
    b.Settings();
    b.Upload("FOO.ZIP", "the upload");
    b.Capture({Captured("FOO.ZIP", "Great game here")});
    const fs::path games = b.Area("GAMES");
    const fs::path games_dir = b.dir() / "GAMES.DIR";
    b.AddRule(1, "GAME", "", games_dir.string(), games.string() + "/");
    WriteFile(games / "FOO.ZIP", "the upload");
    const std::string entry = First("FOO.ZIP", 10, "Great game here");
    if (c.entry_written)
      WriteFile(games_dir, "OTHER.ZIP          3  01-01-93  x\r\n" + entry + "\r\n");

    ProgramResult r = b.Run();
    ASSERT_EQ(r.exit_code, 0) << c.what << "\n" << r.err;
    // The printed log line is whole.
    EXPECT_TRUE(Holds(r.out, "FINISHING THE MOVE OF FOO.ZIP: THE SAME FILE IS ALREADY IN " +
                                 games.string() + "/"))
        << c.what << "\n"
        << r.out;
    EXPECT_FALSE(fs::exists(b.up() / "FOO.ZIP")) << c.what;
    EXPECT_EQ(ReadFile(games / "FOO.ZIP"), "the upload") << c.what;
    const std::vector<std::string> lines = ReadLines(games_dir);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), entry), 1) << c.what;
    EXPECT_TRUE(b.Listing().empty()) << c.what;
    EXPECT_EQ(r.err, "") << c.what;
  }
}

// DIZ=Y puts a captured description into its archive; where it cannot, the
// log says why.
TEST(RedirectionRun, DizYSaysWhyAFileGetsNoFileNfo) {
  Board b;
  b.Settings({"DIZ=Y"});
  testing::MakeZip(b.up() / "FOO.ZIP", {{"PROG.EXE", "MZ"}});
  testing::MakeZip(b.up() / "KEEP.ZIP", {{"PROG.EXE", "MZ"}});
  b.Upload("BAR.TXT", "bar");
  const std::string foo = ReadFile(b.up() / "FOO.ZIP");
  b.Capture({Captured("FOO.ZIP", "Games and Tools"), Captured("KEEP.ZIP", "Tools only"),
             Captured("BAR.TXT", "Plain text")});
  const fs::path games = b.Area("GAMES");
  b.AddRule(1, "GAMES", "", (b.dir() / "GAMES.DIR").string(), games.string() + "/");
  ProgramResult r = b.Run();
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_TRUE(Holds(r.out, "FILE_NFO.DIZ NOT ADDED TO FOO.ZIP: a rule moved it")) << r.out;
  EXPECT_TRUE(Holds(r.out, "FILE_NFO.DIZ NOT ADDED TO BAR.TXT: not an archive")) << r.out;
  EXPECT_TRUE(Holds(r.out, "ADDING FILE_NFO.DIZ TO KEEP.ZIP")) << r.out;
  EXPECT_EQ(ReadFile(games / "FOO.ZIP"), foo);
  EXPECT_EQ(testing::ReadArchiveMembers(b.up() / "KEEP.ZIP").count("FILE_NFO.DIZ"), 1u);
}

}  // namespace
}  // namespace dz
