// The rule file on real SQLite files in temporary directories: creation, key
// order, the unique key, layout and key checks, rebuilding, share modes and
// record holds between real processes, positions.
#include "rules/rule_file.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "rules/rule_set.h"
#include "services/text/fixed_text.h"
#include "tests/rules/rule_test_support.h"
#include "tests/testing/test_support.h"

namespace dz {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using testing::RawSql;
using testing::Rule;
using testing::SecondStation;

class RuleFileTest : public ::testing::Test {
 protected:
  std::string Path() const { return (dir_ / "SMARTDIR").string(); }

  // A new rule file, opened shared in `f`.
  void CreateAndOpen(RuleFile& f) {
    f.SetName(Path(), "C:\\BBS\\SMARTDIR");
    ASSERT_TRUE(f.Create().ok()) << f.last().text();
    ASSERT_TRUE(f.Open(RuleFile::kShared).ok()) << f.last().text();
  }

  static void Add(RuleFile& f, const RuleRecord& r) {
    f.record() = r;
    Status s = f.Add();
    ASSERT_TRUE(s.ok()) << s.code() << " " << s.text();
  }

  // Keys of the records read from the current place to the end, as
  // "P WORD_ONE/WORD_TWO" without padding.
  static std::vector<std::string> ReadKeys(RuleFile& f) {
    std::vector<std::string> keys;
    while (!f.AtEnd()) {
      Status s = f.Next();
      if (!s.ok()) {
        keys.push_back("error " + std::to_string(s.code()));
        break;
      }
      keys.push_back(std::to_string(f.record().priority) + " " +
                     std::string(TrimRight(f.record().word_one)) + "/" +
                     std::string(TrimRight(f.record().word_two)));
    }
    return keys;
  }

  // The same keys taken by ReadFromKey in one read.
  static std::vector<std::string> ReadKeysAtOnce(RuleFile& f) {
    std::vector<RuleRead> rows;
    Status s = f.ReadFromKey(rows);
    std::vector<std::string> keys;
    if (!s.ok()) keys.push_back("error " + std::to_string(s.code()));
    for (const RuleRead& row : rows) {
      if (!row.status.ok()) {
        keys.push_back("error " + std::to_string(row.status.code()));
        continue;
      }
      keys.push_back(std::to_string(row.record.priority) + " " +
                     std::string(TrimRight(row.record.word_one)) + "/" +
                     std::string(TrimRight(row.record.word_two)));
    }
    return keys;
  }

  // Output of the sqlite3 program run on the rule file.
  std::string Sqlite3(const std::string& sql) {
    auto r = testing::RunProgram({"/usr/bin/sqlite3", "-batch", Path(), sql}, dir_.str());
    EXPECT_EQ(r.exit_code, 0) << r.err;
    return r.out;
  }

  testing::TempDir dir_;
};

TEST_F(RuleFileTest, CreatesAMissingFileThatSqliteToolsCanRead) {
  RuleFile f(Path(), "C:\\BBS\\SMARTDIR");
  Status s = f.Open(RuleFile::kShared);
  EXPECT_EQ(s.code(), err::kFileNotFound);
  EXPECT_EQ(s.file(), "C:\\BBS\\SMARTDIR");
  EXPECT_FALSE(f.is_open());

  ASSERT_TRUE(f.Create().ok()) << f.last().text();
  EXPECT_FALSE(f.is_open());
  ASSERT_TRUE(f.Open(RuleFile::kShared).ok()) << f.last().text();
  EXPECT_EQ(f.Records(), 0u);
  EXPECT_TRUE(f.AtEnd());
  Add(f, Rule(7, "ansi", "", "C:\\FILES\\ANSI.LST", "C:\\FILES\\ANSI\\"));
  f.Close();

  // Only the rule file is left: the temporary file was renamed into place.
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir_.path())) {
    names.push_back(e.path().filename().string());
  }
  EXPECT_THAT(names, ElementsAre("SMARTDIR"));

  EXPECT_EQ(Sqlite3("SELECT rowid, PRIORITY, WORD_ONE, WORD_TWO, DEST_LISTING, DEST_DIRECTORY "
                    "FROM SMART;"),
            "1|7|ansi||C:\\FILES\\ANSI.LST|C:\\FILES\\ANSI\\\n");
  EXPECT_EQ(Sqlite3("PRAGMA journal_mode;"), "delete\n");
  EXPECT_THAT(Sqlite3(".schema"),
              HasSubstr("CREATE UNIQUE INDEX SMA_SK ON SMART\n  (PRIORITY, "
                        "upper(rtrim(WORD_ONE)), upper(rtrim(WORD_TWO)) DESC);"));
}

TEST_F(RuleFileTest, NewFileIsReadableByOtherUsersAsAnOrdinaryFileWouldBe) {
  mode_t old = ::umask(022);
  RuleFile f(Path(), "SMARTDIR");
  ASSERT_TRUE(f.Create().ok());
  ::umask(old);
  struct stat st {};
  ASSERT_EQ(::stat(Path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
}

TEST_F(RuleFileTest, EmptyFileCountsAsMissingAndIsReplacedOnCreate) {
  testing::WriteFile(Path(), "");
  RuleFile f(Path(), "SMARTDIR");
  EXPECT_EQ(f.Open(RuleFile::kShared).code(), err::kFileNotFound);
  ASSERT_TRUE(f.Create().ok()) << f.last().text();
  ASSERT_TRUE(f.Open(RuleFile::kShared).ok()) << f.last().text();
  EXPECT_EQ(f.Records(), 0u);
}

TEST_F(RuleFileTest, LeftoversOfACrashedCreateDoNotStandInTheWay) {
  // A create that died half way leaves only its temporary file behind (and
  // perhaps an empty rule file, as a crash of a plain create would).
  testing::WriteFile(dir_ / ".SMARTDIR.new-AbC123", "SQLite format 3");
  testing::WriteFile(Path(), "");
  RuleFile f(Path(), "SMARTDIR");
  EXPECT_EQ(f.Open(RuleFile::kShared).code(), err::kFileNotFound);
  ASSERT_TRUE(f.Create().ok()) << f.last().text();
  ASSERT_TRUE(f.Open(RuleFile::kShared).ok()) << f.last().text();
  f.record() = Rule(1, "A", "");
  EXPECT_TRUE(f.Add().ok());
}

TEST_F(RuleFileTest, CreateNeverTouchesAFileThatHoldsData) {
  testing::WriteFile(Path(), "operator's notes\r\n");
  RuleFile f(Path(), "SMARTDIR");
  EXPECT_EQ(f.Create().code(), err::kFileExists);
  EXPECT_EQ(testing::ReadFile(Path()), "operator's notes\r\n");
}

TEST_F(RuleFileTest, CreateKeepsTheFileAnotherStationMadeMeanwhile) {
  RuleFile mine(Path(), "SMARTDIR");
  RuleFile theirs(Path(), "SMARTDIR");
  CreateAndOpen(theirs);
  Add(theirs, Rule(1, "GIF", "", "G.LST", "\\G\\"));
  theirs.Close();
  // Creating over a rule file with records is refused; nothing is lost.
  EXPECT_EQ(mine.Create().code(), err::kFileExists);
  ASSERT_TRUE(mine.Open(RuleFile::kShared).ok());
  EXPECT_EQ(mine.Records(), 1u);
}

TEST_F(RuleFileTest, ReadsRulesInKeyOrder) {
  RuleFile f;
  CreateAndOpen(f);
  const RuleRecord rules[] = {Rule(5, "ARJ", "lha"), Rule(1, "zip", ""),    Rule(5, "ARJ", "ZIP"),
                              Rule(5, "ARJ", ""),    Rule(5, "arc", "x"),   Rule(5, "ARJ", "Mod"),
                              Rule(0, "", ""),       Rule(0, "", "second"), Rule(255, "a", "")};
  for (const RuleRecord& r : rules) Add(f, r);
  ASSERT_TRUE(f.SetByKey().ok());
  EXPECT_THAT(ReadKeys(f), ElementsAre("0 /second", "0 /", "1 zip/", "5 arc/x", "5 ARJ/ZIP",
                                       "5 ARJ/Mod", "5 ARJ/lha", "5 ARJ/", "255 a/"));
  // At the end a read fails and no record is current.
  EXPECT_EQ(f.Next().code(), err::kFileNotFound);
  EXPECT_EQ(f.RecordNumber(), 0u);
  EXPECT_EQ(f.Position(), "");
}

TEST_F(RuleFileTest, SetsByKeyFromTheRecordBuffer) {
  RuleFile f;
  CreateAndOpen(f);
  for (const RuleRecord& r : {Rule(5, "ARJ", "lha"), Rule(1, "zip", ""), Rule(5, "ARJ", "ZIP"),
                              Rule(5, "ARJ", ""), Rule(0, "", "x"), Rule(9, "b", "")}) {
    Add(f, r);
  }
  struct Case {
    RuleRecord start;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      // A cleared buffer starts at the very first record.
      {RuleRecord(), {"0 /x", "1 zip/", "5 ARJ/ZIP", "5 ARJ/lha", "5 ARJ/", "9 b/"}},
      // The second word runs backwards: after "M" come lha and the blank one.
      {Rule(5, "arj", "m"), {"5 ARJ/lha", "5 ARJ/", "9 b/"}},
      // An exact key (case and trailing blanks ignored) starts at that record.
      {Rule(5, "arj  ", "zip"), {"5 ARJ/ZIP", "5 ARJ/lha", "5 ARJ/", "9 b/"}},
      {Rule(2, "", ""), {"5 ARJ/ZIP", "5 ARJ/lha", "5 ARJ/", "9 b/"}},
      {Rule(10, "", ""), {}},
  };
  for (const Case& c : cases) {
    f.record() = c.start;
    // One read takes the same records and leaves buffer and cursor alone.
    EXPECT_EQ(ReadKeysAtOnce(f), c.expected) << "at once from " << c.start.Image();
    EXPECT_TRUE(f.record().SameAs(c.start));
    ASSERT_TRUE(f.SetByKeyFromRecord().ok());
    EXPECT_EQ(ReadKeys(f), c.expected) << "from " << c.start.Image();
  }
}

TEST_F(RuleFileTest, ReadsAllRulesAgainOnlyAfterAChange) {
  RuleFile f;
  CreateAndOpen(f);
  Add(f, Rule(5, "ARJ", ""));
  Add(f, Rule(1, "ZIP", ""));
  auto words = [](const RuleSet& rules) {
    std::vector<std::string> out;
    for (const RuleRead& r : rules.rows()) out.emplace_back(TrimRight(r.record.word_one));
    return out;
  };
  std::shared_ptr<const RuleSet> first;
  ASSERT_TRUE(f.ReadAll(first).ok());
  EXPECT_EQ(words(*first), (std::vector<std::string>{"ZIP", "ARJ"}));
  std::shared_ptr<const RuleSet> again;
  ASSERT_TRUE(f.ReadAll(again).ok());
  EXPECT_EQ(again, first) << "unchanged: the same rows, not read again";

  // Another station's commit, through its own connection.
  ASSERT_EQ(RawSql(Path(), "INSERT INTO SMART VALUES (3, 'LHA', '', '', '')"), "");
  std::shared_ptr<const RuleSet> after_other;
  ASSERT_TRUE(f.ReadAll(after_other).ok());
  EXPECT_EQ(words(*after_other), (std::vector<std::string>{"ZIP", "LHA", "ARJ"}));

  // This station's own writes, which SQLite's data version does not count.
  Add(f, Rule(0, "RAR", ""));
  std::shared_ptr<const RuleSet> after_add;
  ASSERT_TRUE(f.ReadAll(after_add).ok());
  EXPECT_EQ(words(*after_add), (std::vector<std::string>{"RAR", "ZIP", "LHA", "ARJ"}));
  ASSERT_TRUE(f.Get(4).ok());  // RAR: the fourth record made
  ASSERT_TRUE(f.Delete().ok());
  std::shared_ptr<const RuleSet> after_delete;
  ASSERT_TRUE(f.ReadAll(after_delete).ok());
  EXPECT_EQ(words(*after_delete), (std::vector<std::string>{"ZIP", "LHA", "ARJ"}));

  // A file closed and opened again is read again.
  f.Close();
  ASSERT_EQ(RawSql(Path(), "DELETE FROM SMART WHERE WORD_ONE = 'LHA'"), "");
  ASSERT_TRUE(f.Open(RuleFile::kShared).ok());
  std::shared_ptr<const RuleSet> reopened;
  ASSERT_TRUE(f.ReadAll(reopened).ok());
  EXPECT_EQ(words(*reopened), (std::vector<std::string>{"ZIP", "ARJ"}));
}

// In WAL mode a commit need not touch the file's header: SQLite is asked.
TEST_F(RuleFileTest, SeesAnotherStationsCommitsAfterAToolSwitchedTheFileToWal) {
  RuleFile f;
  CreateAndOpen(f);
  Add(f, Rule(5, "ARJ", ""));
  std::shared_ptr<const RuleSet> before;
  ASSERT_TRUE(f.ReadAll(before).ok());
  ASSERT_EQ(before->rows().size(), 1u);
  sqlite3* tool = nullptr;  // kept open, so the WAL stays unmerged
  ASSERT_EQ(sqlite3_open(Path().c_str(), &tool), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(tool, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr), SQLITE_OK);
  for (std::size_t rules = 2; rules <= 3; ++rules) {
    const std::string sql = "INSERT INTO SMART VALUES (" + std::to_string(rules) + ", 'W" +
                            std::to_string(rules) + "', '', '', '')";
    ASSERT_EQ(sqlite3_exec(tool, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
    std::shared_ptr<const RuleSet> after;
    ASSERT_TRUE(f.ReadAll(after).ok()) << f.last().text();
    EXPECT_EQ(after->rows().size(), rules);
  }
  sqlite3_close(tool);
}

TEST_F(RuleFileTest, RefusesDuplicateKeysIgnoringCaseAndTrailingBlanks) {
  RuleFile f;
  CreateAndOpen(f);
  Add(f, Rule(5, "ARJ", "ZIP", "A.LST", "\\A\\"));
  const std::uint32_t first = f.RecordNumber();
  const RuleRecord duplicates[] = {Rule(5, "arj", "zip"), Rule(5, "Arj", "Zip", "OTHER.LST"),
                                   Rule(5, "ARJ    ", "ZIP"), Rule(5, "ARJ", "ZIP  ")};
  for (const RuleRecord& d : duplicates) {
    f.record() = d;
    EXPECT_EQ(f.Add().code(), err::kDuplicateKey) << d.Image();
    EXPECT_EQ(f.last().file(), "C:\\BBS\\SMARTDIR");
  }
  EXPECT_EQ(f.Records(), 1u);
  // Keys that differ in any component are not duplicates.
  Add(f, Rule(4, "ARJ", "ZIP"));
  Add(f, Rule(5, "ARJ", "ZIPX"));
  Add(f, Rule(5, " ARJ", "ZIP"));
  EXPECT_EQ(f.Records(), 4u);

  // Changing a record into another's key fails too, and leaves it stored as it was.
  ASSERT_TRUE(f.Get(first).ok());
  f.record() = Rule(4, "arj", "zip");
  EXPECT_TRUE(f.IsDuplicate());
  EXPECT_EQ(f.Put().code(), err::kDuplicateKey);
  ASSERT_TRUE(f.Get(first).ok());
  EXPECT_EQ(f.record().priority, 5);
  // A record's own key is not a duplicate of itself.
  EXPECT_FALSE(f.IsDuplicate());
  f.record().dest_listing = Fit("NEW.LST", 40);
  EXPECT_TRUE(f.Put().ok()) << f.last().text();
}

TEST_F(RuleFileTest, StoresTextsWithoutTrailingBlanksAndCodePageBytesUnchanged) {
  RuleFile f;
  CreateAndOpen(f);
  // 0x82 (e acute) and 0xE1 (sharp s) in code page 437; not UTF-8.
  const std::string word = "caf\x82 \xE1";
  Add(f, Rule(3, word, "two", "L.LST", "C:\\X\\"));
  f.Close();
  EXPECT_EQ(Sqlite3("SELECT hex(WORD_ONE), length(CAST(WORD_TWO AS BLOB)), typeof(WORD_ONE) "
                    "FROM SMART;"),
            "6361668220E1|3|text\n");
  ASSERT_TRUE(f.Open(RuleFile::kShared).ok());
  ASSERT_TRUE(f.Next().ok());
  EXPECT_EQ(f.record().word_one, Fit(word, 15));
  EXPECT_EQ(f.record().dest_directory, Fit("C:\\X\\", 40));
}

TEST_F(RuleFileTest, LongerTextsAreRefusedNeverCut) {
  RuleFile f;
  CreateAndOpen(f);
  f.record() = Rule(1, "A", "");
  f.record().dest_directory = std::string(41, 'D');
  Status s = f.Add();
  EXPECT_EQ(s.code(), err::kBadName);
  EXPECT_THAT(s.text(), HasSubstr("DEST_DIRECTORY"));
  EXPECT_EQ(f.Records(), 0u);

  // A value too long for its field, written with an SQLite tool, is reported
  // when read; the reading goes on with the next record.
  Add(f, Rule(1, "A", ""));
  Add(f, Rule(3, "C", ""));
  f.Close();
  ASSERT_EQ(
      RawSql(Path(), "INSERT INTO SMART VALUES (2, 'B', '', 'L', '" + std::string(45, 'X') + "')"),
      "");
  ASSERT_TRUE(f.Open(RuleFile::kShared).ok());
  ASSERT_TRUE(f.SetByKey().ok());
  EXPECT_TRUE(f.Next().ok());
  s = f.Next();
  EXPECT_EQ(s.code(), err::kLayoutMismatch);
  EXPECT_THAT(s.text(), HasSubstr("DEST_DIRECTORY"));
  EXPECT_EQ(f.record().word_one, Fit("A", 15));  // the buffer was not overwritten
  EXPECT_TRUE(f.Next().ok());
  EXPECT_EQ(f.record().word_one, Fit("C", 15));
}

TEST_F(RuleFileTest, FilesOfAnotherLayoutAreAMismatchAndStayUntouched) {
  struct Case {
    const char* what;
    std::string sql;    // run on a new database, when not empty
    std::string bytes;  // written as the file otherwise
  };
  const Case cases[] = {
      {"a text file", "", "C:\\FILES\\ANSI.LST C:\\FILES\\ANSI\\\r\n"},
      {"a short binary file", "", std::string("SQLite", 6)},
      {"a database without SMART", "CREATE TABLE OTHER (A TEXT)", ""},
      {"SMART with other columns",
       "CREATE TABLE SMART (PRIORITY INTEGER, WORD_ONE TEXT, WORD_TWO TEXT, DEST TEXT)", ""},
      {"SMART with a column more",
       "CREATE TABLE SMART (PRIORITY INTEGER NOT NULL, WORD_ONE TEXT NOT NULL, WORD_TWO TEXT NOT "
       "NULL, DEST_LISTING TEXT NOT NULL, DEST_DIRECTORY TEXT NOT NULL, NOTE TEXT)",
       ""},
      {"SMART with another type",
       "CREATE TABLE SMART (PRIORITY TEXT NOT NULL, WORD_ONE TEXT NOT NULL, WORD_TWO TEXT NOT "
       "NULL, DEST_LISTING TEXT NOT NULL, DEST_DIRECTORY TEXT NOT NULL)",
       ""},
      {"SMART without rowid",
       "CREATE TABLE SMART (PRIORITY INTEGER NOT NULL, WORD_ONE TEXT NOT NULL, WORD_TWO TEXT NOT "
       "NULL, DEST_LISTING TEXT NOT NULL, DEST_DIRECTORY TEXT NOT NULL, PRIMARY KEY (PRIORITY, "
       "WORD_ONE, WORD_TWO)) WITHOUT ROWID",
       ""},
      {"SMART as a view", "CREATE VIEW SMART AS SELECT 1 AS PRIORITY", ""},
  };
  for (const Case& c : cases) {
    std::filesystem::remove(Path());
    if (c.sql.empty()) {
      testing::WriteFile(Path(), c.bytes);
    } else {
      ASSERT_EQ(RawSql(Path(), c.sql), "") << c.what;
    }
    const std::string before = testing::ReadFile(Path());
    RuleFile f(Path(), "SMARTDIR");
    for (int mode : {RuleFile::kShared, RuleFile::kExclusive}) {
      Status s = f.Open(mode);
      EXPECT_EQ(s.code(), err::kLayoutMismatch) << c.what << ": " << s.text();
      EXPECT_FALSE(f.is_open()) << c.what;
    }
    EXPECT_EQ(f.Create().code(), err::kFileExists) << c.what;
    EXPECT_EQ(testing::ReadFile(Path()), before) << c.what;
  }
}

TEST_F(RuleFileTest, MissingOrDifferentKeyIsInvalidUntilRebuilt) {
  struct Case {
    const char* what;
    const char* sql;
  };
  const Case cases[] = {
      {"dropped", "DROP INDEX SMA_SK"},
      {"not unique",
       "DROP INDEX SMA_SK; CREATE INDEX SMA_SK ON SMART (PRIORITY, upper(rtrim(WORD_ONE)), "
       "upper(rtrim(WORD_TWO)) DESC)"},
      {"second word ascending",
       "DROP INDEX SMA_SK; CREATE UNIQUE INDEX SMA_SK ON SMART (PRIORITY, upper(rtrim(WORD_ONE)), "
       "upper(rtrim(WORD_TWO)))"},
      {"case kept",
       "DROP INDEX SMA_SK; CREATE UNIQUE INDEX SMA_SK ON SMART (PRIORITY, WORD_ONE, WORD_TWO "
       "DESC)"},
      {"partial",
       "DROP INDEX SMA_SK; CREATE UNIQUE INDEX SMA_SK ON SMART (PRIORITY, upper(rtrim(WORD_ONE)), "
       "upper(rtrim(WORD_TWO)) DESC) WHERE PRIORITY > 0"},
      // Damaged: the index text is right but an entry is missing, which only
      // SQLite's integrity check sees ("row 2 missing from index SMA_SK").
      {"missing an entry",
       "DROP INDEX SMA_SK; CREATE UNIQUE INDEX SMA_SK ON SMART (PRIORITY, upper(rtrim(WORD_ONE)), "
       "upper(rtrim(WORD_TWO)) DESC) WHERE rowid <> 2; PRAGMA writable_schema = ON; "
       "UPDATE sqlite_master SET sql = 'CREATE UNIQUE INDEX SMA_SK ON SMART (PRIORITY, "
       "upper(rtrim(WORD_ONE)), upper(rtrim(WORD_TWO)) DESC)' WHERE name = 'SMA_SK'"},
  };
  for (const Case& c : cases) {
    std::filesystem::remove(Path());
    RuleFile f;
    CreateAndOpen(f);
    Add(f, Rule(5, "ARJ", "lha"));
    Add(f, Rule(5, "ARJ", "ZIP"));
    f.Close();
    ASSERT_EQ(RawSql(Path(), c.sql), "") << c.what;

    Status s = f.Open(RuleFile::kShared);
    EXPECT_EQ(s.code(), err::kKeyInvalid) << c.what;
    EXPECT_FALSE(f.is_open()) << c.what;
    // Exclusive access keeps the file open for the rebuild.
    EXPECT_EQ(f.Open(RuleFile::kExclusive).code(), err::kKeyInvalid) << c.what;
    ASSERT_TRUE(f.is_open()) << c.what;
    ASSERT_TRUE(f.RebuildKeys().ok()) << c.what << ": " << f.last().text();
    f.Close();

    ASSERT_TRUE(f.Open(RuleFile::kShared).ok()) << c.what << ": " << f.last().text();
    ASSERT_TRUE(f.SetByKey().ok());
    EXPECT_THAT(ReadKeys(f), ElementsAre("5 ARJ/ZIP", "5 ARJ/lha")) << c.what;
    f.record() = Rule(5, "arj", "LHA");
    EXPECT_EQ(f.Add().code(), err::kDuplicateKey) << c.what;
  }
}

TEST_F(RuleFileTest, KeyMadeByHandWithOtherSpacingIsAccepted) {
  RuleFile f;
  CreateAndOpen(f);
  f.Close();
  ASSERT_EQ(RawSql(Path(),
                   "DROP INDEX SMA_SK; create unique index \"SMA_SK\" on SMART("
                   "PRIORITY,UPPER(RTRIM(WORD_ONE)),   UPPER(RTRIM(WORD_TWO))  desc)"),
            "");
  EXPECT_TRUE(f.Open(RuleFile::kShared).ok()) << f.last().text();
}

TEST_F(RuleFileTest, RebuildNeedsExclusiveAccess) {
  RuleFile f;
  CreateAndOpen(f);
  Status s = f.RebuildKeys();
  EXPECT_EQ(s.code(), err::kSharing);
}

TEST_F(RuleFileTest, RebuildRefusesRulesThatShareAKeyAndKeepsThemAll) {
  RuleFile f;
  CreateAndOpen(f);
  Add(f, Rule(5, "ARJ", "ZIP"));
  f.Close();
  ASSERT_EQ(
      RawSql(Path(), "DROP INDEX SMA_SK; INSERT INTO SMART VALUES (5, 'arj ', 'zip', '', '')"), "");
  EXPECT_EQ(f.Open(RuleFile::kExclusive).code(), err::kKeyInvalid);
  EXPECT_EQ(f.RebuildKeys().code(), err::kDuplicateKey);
  f.Close();
  EXPECT_EQ(Sqlite3("SELECT count(*) FROM SMART;"), "2\n");
}

TEST_F(RuleFileTest, ExclusiveOpenFailsWhileAnotherProcessHasTheFileOpen) {
  {
    RuleFile f;
    CreateAndOpen(f);
    f.Close();
  }
  const std::string path = Path();
  SecondStation other([&] {
    // The child ends with _exit, so the file stays open until then.
    auto* theirs = new RuleFile(path, "SMARTDIR");
    return theirs->Open(RuleFile::kShared).ok() ? 'y' : 'n';
  });
  ASSERT_EQ(other.answer(), 'y');
  RuleFile f(path, "SMARTDIR");
  EXPECT_EQ(f.Open(RuleFile::kExclusive).code(), err::kSharing);
  EXPECT_FALSE(f.is_open());
  // Shared opens go on working side by side.
  EXPECT_TRUE(f.Open(RuleFile::kShared).ok());
  f.Close();
  other.Finish();
  EXPECT_TRUE(f.Open(RuleFile::kExclusive).ok()) << f.last().text();
}

TEST_F(RuleFileTest, RecordHeldByAnotherProcessMakesAHeldReadFail) {
  RuleFile f;
  CreateAndOpen(f);
  Add(f, Rule(1, "GIF", "", "G.LST", "\\G\\"));
  const std::uint32_t gif = f.RecordNumber();
  Add(f, Rule(2, "ZIP", "", "Z.LST", "\\Z\\"));
  const std::uint32_t zip = f.RecordNumber();
  const std::string path = Path();
  SecondStation other([&] {
    auto* theirs = new RuleFile(path, "SMARTDIR");
    if (!theirs->Open(RuleFile::kShared).ok()) return 'o';
    theirs->Hold();
    return theirs->Get(gif).ok() ? 'y' : 'n';
  });
  ASSERT_EQ(other.answer(), 'y');

  // A read without a hold is not hindered.
  ASSERT_TRUE(f.Get(gif).ok());
  f.record() = Rule(9, "operator's", "values");
  f.Hold();
  Status s = f.Get(gif);
  EXPECT_EQ(s.code(), err::kRecordHeld);
  EXPECT_EQ(s.file(), "C:\\BBS\\SMARTDIR");
  // The record is current, the buffer keeps the operator's values.
  EXPECT_EQ(f.RecordNumber(), gif);
  EXPECT_EQ(f.record().word_one, Fit("operator's", 15));
  // Nor can it be rewritten or deleted meanwhile.
  EXPECT_EQ(f.Put().code(), err::kRecordHeld);
  EXPECT_EQ(f.Delete().code(), err::kRecordHeld);
  f.Release();
  // Other records are free.
  f.Hold();
  ASSERT_TRUE(f.ResetToPosition(std::to_string(zip)).ok());
  EXPECT_TRUE(f.Next().ok()) << f.last().text();
  f.Release();

  other.Finish();  // the other station goes away: its hold goes with it
  f.Hold();
  ASSERT_TRUE(f.Get(gif).ok()) << f.last().text();
  f.record().dest_listing = Fit("NEW.LST", 40);
  EXPECT_TRUE(f.Put().ok()) << f.last().text();
}

TEST_F(RuleFileTest, HoldTakenHereKeepsTheRecordFromAnotherProcess) {
  RuleFile f;
  CreateAndOpen(f);
  Add(f, Rule(1, "GIF", ""));
  const std::uint32_t gif = f.RecordNumber();
  f.Hold();
  ASSERT_TRUE(f.Get(gif).ok());
  const std::string path = Path();
  auto probe = [&] {
    RuleFile theirs(path, "SMARTDIR");
    if (!theirs.Open(RuleFile::kShared).ok()) return 'o';
    theirs.Hold();
    Status s = theirs.Get(gif);
    return s.code() == err::kRecordHeld ? 'h' : s.ok() ? 'y' : 'n';
  };
  EXPECT_EQ(SecondStation(probe).answer(), 'h');
  f.Release();
  EXPECT_EQ(SecondStation(probe).answer(), 'y');
  // A successful rewrite lets go of the hold as well.
  f.Hold();
  ASSERT_TRUE(f.Get(gif).ok());
  EXPECT_TRUE(f.Put().ok());
  EXPECT_EQ(SecondStation(probe).answer(), 'y');
}

TEST_F(RuleFileTest, PositionsReturnToTheSameRecord) {
  RuleFile f;
  CreateAndOpen(f);
  EXPECT_EQ(f.Position(), "");
  EXPECT_EQ(f.KeyPosition(), "");
  for (const RuleRecord& r : {Rule(1, "A", ""), Rule(2, "B", ""), Rule(3, "C", "")}) Add(f, r);
  ASSERT_TRUE(f.SetByKey().ok());
  ASSERT_TRUE(f.Next().ok());
  ASSERT_TRUE(f.Next().ok());
  const std::string position = f.Position();
  EXPECT_EQ(position, std::to_string(f.RecordNumber()));
  EXPECT_LE(position.size(), 10u);
  EXPECT_EQ(f.KeyPosition(), "  2" + Fit("B", 15) + std::string(15, ' ') + Fit(position, 10));
  ASSERT_TRUE(f.Next().ok());
  EXPECT_EQ(f.record().word_one, Fit("C", 15));

  // The form keeps the position space padded in a 10-character field.
  ASSERT_TRUE(f.ResetToPosition(Fit(position, 10)).ok());
  ASSERT_TRUE(f.Next().ok());
  EXPECT_EQ(f.record().word_one, Fit("B", 15));
  EXPECT_EQ(f.Position(), position);
  // Reading goes on in key order after it.
  ASSERT_TRUE(f.Next().ok());
  EXPECT_EQ(f.record().word_one, Fit("C", 15));

  // No saved position (an add): the read fails and no record is current.
  ASSERT_TRUE(f.ResetToPosition("          ").ok());
  EXPECT_EQ(f.Next().code(), err::kFileNotFound);
  EXPECT_EQ(f.Position(), "");
  EXPECT_EQ(f.ResetToPosition("12x").code(), err::kBadName);

  // A record deleted meanwhile is no longer found at its position.
  ASSERT_TRUE(f.ResetToPosition(position).ok());
  ASSERT_TRUE(f.Next().ok());
  ASSERT_TRUE(f.Delete().ok());
  EXPECT_EQ(f.Position(), "");
  ASSERT_TRUE(f.ResetToPosition(position).ok());
  EXPECT_EQ(f.Next().code(), err::kFileNotFound);
}

TEST_F(RuleFileTest, GetsByRecordNumberAndDeleteGoesOnWithTheNextRecord) {
  RuleFile f;
  CreateAndOpen(f);
  std::vector<std::uint32_t> numbers;
  for (const RuleRecord& r :
       {Rule(3, "C", "", "C.LST"), Rule(1, "A", "", "A.LST"), Rule(2, "B", "", "B.LST")}) {
    Add(f, r);
    numbers.push_back(f.RecordNumber());
  }
  EXPECT_EQ(f.Records(), 3u);
  // Record numbers stay with their records.
  ASSERT_TRUE(f.Get(numbers[0]).ok());
  EXPECT_EQ(f.record().dest_listing, Fit("C.LST", 40));
  ASSERT_TRUE(f.Get(numbers[1]).ok());
  EXPECT_EQ(f.record().dest_listing, Fit("A.LST", 40));
  EXPECT_EQ(f.RecordNumber(), numbers[1]);
  // Next reads go on after the record got, in key order.
  ASSERT_TRUE(f.Next().ok());
  EXPECT_EQ(f.record().dest_listing, Fit("B.LST", 40));
  ASSERT_TRUE(f.Delete().ok());
  EXPECT_EQ(f.RecordNumber(), 0u);
  ASSERT_TRUE(f.Next().ok());
  EXPECT_EQ(f.record().dest_listing, Fit("C.LST", 40));
  EXPECT_EQ(f.Records(), 2u);
  EXPECT_EQ(f.Get(numbers[2]).code(), err::kFileNotFound);
  EXPECT_EQ(f.Get(999).code(), err::kFileNotFound);
  // Nothing current: there is nothing to rewrite or delete.
  f.ClearCurrent();
  EXPECT_NE(f.Put().code(), 0);
  EXPECT_NE(f.Delete().code(), 0);
  EXPECT_EQ(f.Records(), 2u);
}

TEST_F(RuleFileTest, SecondOpenIsRefusedAsAlreadyOpenAndChangesNothing) {
  RuleFile f;
  CreateAndOpen(f);
  Add(f, Rule(1, "A", ""));
  EXPECT_EQ(f.Open(RuleFile::kShared).code(), err::kAlreadyOpen);
  EXPECT_TRUE(f.is_open());
  EXPECT_EQ(f.RecordNumber(), 1u);
  EXPECT_EQ(f.Records(), 1u);
}

TEST_F(RuleFileTest, FileLeftInWalModeGoesBackToARollbackJournal) {
  RuleFile f;
  CreateAndOpen(f);
  f.Close();
  ASSERT_EQ(RawSql(Path(), "PRAGMA journal_mode=WAL"), "");
  ASSERT_TRUE(f.Open(RuleFile::kShared).ok()) << f.last().text();
  f.Close();
  EXPECT_EQ(Sqlite3("PRAGMA journal_mode;"), "delete\n");
}

TEST_F(RuleFileTest, FileLockedByAWriterIsReportedAsBusy) {
  RuleFile f;
  CreateAndOpen(f);
  f.Close();
  const std::string path = Path();
  SecondStation writer(testing::TakeWriteLock(path));
  ASSERT_EQ(writer.answer(), 'y');
  f.SetBusyTimeout(50);
  Status s = f.Open(RuleFile::kShared);
  EXPECT_EQ(s.code(), err::kBusy) << s.text();
  EXPECT_FALSE(f.is_open());
  writer.Finish();
  EXPECT_TRUE(f.Open(RuleFile::kShared).ok()) << f.last().text();
}

TEST_F(RuleFileTest, ReadsGoPastRecordsWhosePriorityIsNotAnInteger) {
  // An SQLite tool stores whatever it is given; each odd value sorts
  // somewhere in the key order and must be read once, then passed.
  const char* odd[] = {"''", "'high'", "3.5", "X'01'", "-1", "300"};
  for (const char* value : odd) {
    std::filesystem::remove(Path());
    RuleFile f;
    CreateAndOpen(f);
    Add(f, Rule(3, "ONE", ""));
    Add(f, Rule(4, "TWO", ""));
    Add(f, Rule(200, "THREE", ""));
    f.Close();
    ASSERT_EQ(
        RawSql(Path(), std::string("UPDATE SMART SET PRIORITY = ") + value + " WHERE rowid = 2"),
        "")
        << value;
    ASSERT_TRUE(f.Open(RuleFile::kShared).ok()) << value << ": " << f.last().text();
    // The one read passes over it as the reads one by one do.
    f.record().Clear();
    EXPECT_EQ(ReadKeysAtOnce(f).size(), 3u) << value;
    EXPECT_THAT(ReadKeysAtOnce(f), ::testing::Contains("error 47")) << value;
    ASSERT_TRUE(f.SetByKey().ok());
    std::vector<std::string> read;
    int reads = 0;
    while (!f.AtEnd() && ++reads < 10) {
      Status s = f.Next();
      read.push_back(s.ok() ? std::string(TrimRight(f.record().word_one)) : s.text());
    }
    EXPECT_LT(reads, 10) << value << ": the reads never end";
    EXPECT_EQ(read.size(), 3u) << value;
    EXPECT_THAT(read, ::testing::Contains("ONE")) << value;
    EXPECT_THAT(read, ::testing::Contains("THREE")) << value;
    EXPECT_THAT(read,
                ::testing::Contains("Rule record 2 does not fit the record layout (PRIORITY)"))
        << value;
  }
}

TEST_F(RuleFileTest, DamagedFileIsRefusedWithWhatSqliteFound) {
  RuleFile f;
  CreateAndOpen(f);
  Add(f, Rule(3, "ONE", ""));
  f.Close();
  // The header's largest root page, which only an auto-vacuum file keeps,
  // made wrong as a bad sector or a torn copy would.
  ASSERT_EQ(RawSql(Path(), "PRAGMA auto_vacuum = FULL; VACUUM"), "");
  {
    std::fstream io(Path(), std::ios::in | std::ios::out | std::ios::binary);
    io.seekp(52);
    const char root[4] = {0, 0, 0, 9};
    io.write(root, 4);
  }
  Status s = f.Open(RuleFile::kShared);
  EXPECT_EQ(s.code(), err::kIoError);
  EXPECT_THAT(s.text(), HasSubstr("The rule file is damaged: max rootpage"));
  EXPECT_EQ(s.file(), "C:\\BBS\\SMARTDIR");
  EXPECT_FALSE(f.is_open());
}

TEST_F(RuleFileTest, OperationsOnAClosedFileSayItIsNotOpen) {
  RuleFile f(Path(), "SMARTDIR");
  EXPECT_EQ(f.Next().code(), err::kNotOpen);
  EXPECT_EQ(f.Add().code(), err::kNotOpen);
  EXPECT_EQ(f.RebuildKeys().code(), err::kNotOpen);
  f.Close();
  EXPECT_TRUE(f.last().ok()) << "closing a closed file is no error";
}

}  // namespace
}  // namespace dz
