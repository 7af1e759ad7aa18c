// Rules that another station changes while a batch run goes on: the real
// program describes A.ZIP, B.ZIP and C.ZIP in that order, and holds before
// B.ZIP's archiver command until this test, a second writer on its own SQLite
// connection, has committed its change to SMARTDIR. A.ZIP goes by the rules
// as they were; B.ZIP and C.ZIP by the rules as changed. A file renamed over
// SMARTDIR is another file: the run keeps the one it opened.
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "rules/rule_file.h"
#include "tests/finder/finder_fixture.h"
#include "tests/rules/rule_test_support.h"
#include "tests/testing/archive_fixtures.h"

namespace dz {
namespace {

namespace fs = std::filesystem;
using testing::BatchRun;
using testing::ProgramResult;
using testing::ReadFile;
using testing::RunningProgram;
using testing::WriteFile;

TEST(RuleChangeRun, AChangeCommittedByAnotherStationMidRunMovesTheNextUploads) {
  struct Case {
    const char* what;
    const char* sql;  // the second station's change; OTHER is the new area
  };
  const Case cases[] = {
      {"the rule's area changed",
       "UPDATE SMART SET DEST_LISTING = '@OTHER.DIR', "
       "DEST_DIRECTORY = '@OTHER/' WHERE WORD_ONE = 'GAME'"},
      {"a rule added before it",
       "INSERT INTO SMART VALUES (0, 'game', '', '@OTHER.DIR', "
       "'@OTHER/')"},
      {"the rule taken away", "DELETE FROM SMART WHERE WORD_ONE = 'GAME'"},
      {"another file renamed over it", nullptr},
  };
  for (const Case& c : cases) {
    BatchRun run;
    run.Settings({"S=YES"});
    const fs::path games = run.dir() / "GAMES";
    const fs::path other = run.dir() / "OTHER";
    fs::create_directory(games);
    fs::create_directory(other);
    for (const char* name : {"A.ZIP", "B.ZIP", "C.ZIP"})
      testing::MakeZip(run.up() / name, {{"FILE_ID.DIZ", std::string("A game: ") + name + "\r\n"}});
    const std::string rules_path = (run.dir() / "SMARTDIR").string();
    {
      RuleFile rules(rules_path, rules_path);
      ASSERT_TRUE(rules.Create().ok());
      ASSERT_TRUE(rules.Open(RuleFile::kShared).ok());
      rules.record() =
          testing::Rule(5, "GAME", "", (run.dir() / "GAMES.DIR").string(), games.string() + "/");
      ASSERT_TRUE(rules.Add().ok());
    }
    ASSERT_EQ(mkfifo((run.dir() / "GATE").c_str(), 0600), 0);
    std::string sql = c.sql != nullptr ? c.sql : "";
    for (std::size_t at; (at = sql.find('@')) != std::string::npos;)
      sql.replace(at, 1, run.dir().str() + "/");

    RunningProgram program(
        {testing::BuiltProgram("dizscout")}, run.dir().str(),
        {"COMSPEC=" + testing::GatedInterpreter(run.dir().path(), "B.ZIP", run.dir() / "GATE")});
    const int gate = testing::OpenFifoOnceRead(run.dir() / "GATE", program);
    ASSERT_GE(gate, 0) << c.what << ": B.ZIP's command never came\n" << program.Output();
    // A.ZIP is done: moved by the rules as they were.
    EXPECT_TRUE(fs::exists(games / "A.ZIP")) << c.what;
    if (c.sql != nullptr) {
      ASSERT_EQ(testing::RawSql(rules_path, sql), "") << c.what;
    } else {
      const std::string fresh = rules_path + ".NEW";
      RuleFile rules(fresh, fresh);
      ASSERT_TRUE(rules.Create().ok());
      ASSERT_TRUE(rules.Open(RuleFile::kShared).ok());
      rules.record() =
          testing::Rule(5, "GAME", "", (run.dir() / "OTHER.DIR").string(), other.string() + "/");
      ASSERT_TRUE(rules.Add().ok());
      rules.Close();
      fs::rename(fresh, rules_path);
    }
    ASSERT_EQ(::write(gate, "\n", 1), 1);
    ::close(gate);
    ProgramResult r = program.Wait(60);
    ASSERT_EQ(r.exit_code, 0) << c.what << "\n" << r.out << r.err;

    if (c.sql == nullptr) {
      for (const char* name : {"B.ZIP", "C.ZIP"})
        EXPECT_TRUE(fs::exists(games / name)) << c.what << ": " << name << "\n" << r.out;
      EXPECT_EQ(testing::ReadLines(run.dir() / "GAMES.DIR").size(), 3u) << c.what;
      continue;
    }
    const bool deleted = std::string_view(c.sql).starts_with("DELETE");
    for (const char* name : {"B.ZIP", "C.ZIP"}) {
      EXPECT_FALSE(fs::exists(games / name)) << c.what << ": " << name << "\n" << r.out;
      EXPECT_EQ(fs::exists(other / name), !deleted) << c.what << ": " << name << "\n" << r.out;
      EXPECT_EQ(fs::exists(run.up() / name), deleted) << c.what << ": " << name;
    }
    if (deleted) {
      const std::vector<std::string> listed = testing::ReadLines(run.listing());
      ASSERT_EQ(listed.size(), 2u) << c.what;
      EXPECT_EQ(listed[0].substr(0, 5), "B.ZIP");
      EXPECT_EQ(listed[1].substr(0, 5), "C.ZIP");
    } else {
      EXPECT_EQ(testing::ReadLines(run.dir() / "OTHER.DIR").size(), 2u) << c.what;
    }
    EXPECT_EQ(testing::ReadLines(run.dir() / "GAMES.DIR").size(), 1u) << c.what;
  }
}

}  // namespace
}  // namespace dz
