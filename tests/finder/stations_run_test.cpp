// Several stations on one board at once: the real program started several
// times over one search directory and one export listing. One search
// directory is described by one run at a time; the others say so and touch
// nothing, so every upload ends in one place with one entry.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "rules/rule_file.h"
#include "services/files/directory_lock.h"
#include "services/files/temp_file.h"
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
using testing::RunningProgram;
using testing::WriteFile;

// True when the printed log holds `line` whole.
bool Holds(const std::string& output, const std::string& line) {
  return ("\n" + output).find("\n" + line + "\n") != std::string::npos;
}

std::string Captured(std::string_view name, std::string_view text) {
  return Fit(name, 12) + "    12345  01-01-93  " + std::string(text);
}

TEST(Stations, ASecondStationFindsTheSearchDirectoryInUseAndTouchesNothing) {
  BatchRun run;
  run.Settings({"NODIZ=YES"});
  WriteFile(run.up() / "FOO.ZIP", "the upload");
  WriteFile(run.dir() / "CAPTURE.TXT", Captured("FOO.ZIP", "Described") + "\r\n");
  DirectoryLock other_station;
  ASSERT_TRUE(DirectoryLock::Take(run.up().string(), other_station).ok());

  ProgramResult r = run.Run();
  EXPECT_EQ(r.exit_code, 32) << r.out << r.err;
  EXPECT_TRUE(Holds(r.out, "SEARCH DIRECTORY IN USE BY ANOTHER STATION: " + run.up().string()))
      << r.out;
  EXPECT_FALSE(fs::exists(run.listing()));
  EXPECT_EQ(r.out.find("CHECKING"), std::string::npos) << r.out;

  // Once the other station is done, the directory is described.
  other_station.Release();
  r = run.Run();
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  ASSERT_EQ(ReadLines(run.listing()).size(), 1u);
  // Nothing of the lock stays behind.
  EXPECT_EQ(testing::ListTree(run.up()), std::vector<std::string>{"FOO.ZIP"});
}

// What a killed run left in the directories a run uses goes at the start of
// the next; what a live station is writing stays.
TEST(Stations, LeftoverTemporaryFilesOfAKilledRunGoAndALiveStationsStay) {
  BatchRun run;
  run.Settings({"NODIZ=YES"});
  WriteFile(run.up() / "FOO.ZIP", "the upload");
  WriteFile(run.dir() / "CAPTURE.TXT", Captured("FOO.ZIP", "Described") + "\r\n");
  for (const fs::path& dir : {run.up(), run.dir().path()}) {
    WriteFile(dir / ".dizscout-AbC123", "left by a kill");
    WriteFile(dir / ".dizscout-XyZ789.QwE456", "left by a kill");
  }
  WriteFile(run.up() / "FOO.ZIP.AbC123", "the operator's");
  // Scratch directories of this host: one of a run that is gone, one of a
  // live process.
  char host[256] = {};
  ASSERT_EQ(gethostname(host, sizeof host - 1), 0);
  const pid_t gone = fork();
  if (gone == 0) _exit(0);
  ASSERT_GT(gone, 0);
  ASSERT_EQ(waitpid(gone, nullptr, 0), gone);
  const std::string scratch = std::string(".dizscout-") + host + "-";
  const std::string dead_scratch = scratch + std::to_string(gone);
  const std::string live_scratch = scratch + std::to_string(getpid());
  fs::create_directory(run.up() / dead_scratch);
  WriteFile(run.up() / dead_scratch / "FILE_ID.DIZ", "left by a kill");
  fs::create_directory(run.up() / live_scratch);
  TempFile live;
  ASSERT_TRUE(TempFile::Create(run.up().string(), live).ok());
  const std::string live_name = fs::path(live.path()).filename().string();

  ProgramResult r = run.Run();
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_TRUE(Holds(r.out, "REMOVED 2 LEFTOVER TEMPORARY FILES IN " + run.up().string())) << r.out;
  EXPECT_TRUE(Holds(r.out, "REMOVED 2 LEFTOVER TEMPORARY FILES IN " + run.dir().str())) << r.out;
  std::vector<std::string> up = {"FOO.ZIP", "FOO.ZIP.AbC123", live_name, live_scratch};
  std::sort(up.begin(), up.end());
  EXPECT_EQ(testing::ListTree(run.up()), up);
  EXPECT_FALSE(fs::exists(run.dir() / ".dizscout-AbC123"));
}

TEST(Stations, ARunWithNothingToDoSaysWhy) {
  BatchRun run;
  run.Settings({"NODIZ=YES"});
  ProgramResult r = run.Run();
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_TRUE(Holds(r.out, "NO FILES TO DESCRIBE IN " + run.up().string())) << r.out;

  WriteFile(run.up() / "FOO.ZIP", "the upload");
  ASSERT_EQ(run.Run().exit_code, 0);
  r = run.Run();
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_TRUE(Holds(
      r.out, "ALL 1 FILES IN " + run.up().string() + " ARE LISTED IN " + run.listing().string()))
      << r.out;
}

// Eight stations started together over one upload directory, four with one
// export listing and four with another, one rule moving every file (so a later run finds
// nothing left to describe). Repeated, since
// the fault showed only in some runs.
TEST(Stations, EightStationsOnOneDirectoryDescribeEveryUploadOnce) {
  constexpr int kStations = 8;
  constexpr int kUploads = 40;
  constexpr int kRounds = 5;
  for (int round = 0; round < kRounds; ++round) {
    BatchRun run;
    const fs::path games = run.dir() / "GAMES";
    fs::create_directory(games);
    std::string capture;
    for (int i = 0; i < kUploads; ++i) {
      const std::string name = "F" + std::to_string(i) + ".ZIP";
      WriteFile(run.up() / name, "upload " + name);
      capture += Captured(name, "A game") + "\r\n";
    }
    WriteFile(run.dir() / "CAPTURE.TXT", capture);
    // Two launch directories, each with its own export listing and rule
    // file (the same rule): stations of one share a listing, the others
    // use another.
    const std::vector<std::string> homes = {"NODEA", "NODEB"};
    for (const std::string& home : homes) {
      const fs::path dir = run.dir() / home;
      fs::create_directory(dir);
      WriteFile(dir / "DIZSCOUT.INI",
                "D=" + run.up().string() + "\r\nI=" + (run.dir() / "CAPTURE.TXT").string() +
                    "\r\nE=" + (dir / "EXPORT.DIR").string() + "\r\nNODIZ=YES\r\nS=YES\r\n");
      RuleFile rules((dir / "SMARTDIR").string(), "SMARTDIR");
      ASSERT_TRUE(rules.Create().ok());
      ASSERT_TRUE(rules.Open(RuleFile::kShared).ok());
      rules.record() =
          testing::Rule(1, "GAME", "", (run.dir() / "GAMES.DIR").string(), games.string() + "/");
      ASSERT_TRUE(rules.Add().ok());
    }
    std::vector<std::unique_ptr<RunningProgram>> stations;
    for (int s = 0; s < kStations; ++s) {
      stations.push_back(std::make_unique<RunningProgram>(
          std::vector<std::string>{testing::BuiltProgram("dizscout")},
          (run.dir() / homes[s % 2]).string()));
    }
    std::map<std::string, int> entries;
    for (auto& station : stations) {
      ProgramResult r = station->Wait(120);
      ASSERT_TRUE(r.exit_code == 0 || r.exit_code == 32) << round << ": " << r.out << r.err;
      if (r.exit_code == 32) {
        EXPECT_TRUE(r.out.find("SEARCH DIRECTORY IN USE BY ANOTHER STATION: ") !=
                        std::string::npos ||
                    r.out.find("EXPORT LISTING IN USE BY ANOTHER STATION: ") != std::string::npos)
            << r.out;
      } else {
        // Every run that ends says why: it described, or found nothing left.
        EXPECT_TRUE(r.out.find("CHECKING FOR DESCRIPTIONS") != std::string::npos ||
                    r.out.find("NO FILES TO DESCRIBE") != std::string::npos ||
                    r.out.find(" ARE LISTED IN ") != std::string::npos)
            << round << ": a silent run\n"
            << r.out << r.err;
      }
    }
    const std::vector<fs::path> listings = {run.dir() / "GAMES.DIR",
                                            run.dir() / "NODEA" / "EXPORT.DIR",
                                            run.dir() / "NODEB" / "EXPORT.DIR"};
    for (const fs::path& listing : listings) {
      if (!fs::exists(listing)) continue;
      for (const std::string& line : ReadLines(listing))
        entries[std::string(TrimRight(line.substr(0, 12)))]++;
    }
    for (int i = 0; i < kUploads; ++i) {
      const std::string name = "F" + std::to_string(i) + ".ZIP";
      const bool up = fs::exists(run.up() / name);
      const bool moved = fs::exists(games / name);
      EXPECT_NE(up, moved) << round << ": " << name << " in both places or none";
      EXPECT_TRUE(moved) << round << ": " << name;
      EXPECT_EQ(entries[name], 1) << round << ": " << name << " listed " << entries[name]
                                  << " times";
    }
  }
}

}  // namespace
}  // namespace dz

namespace dz {
namespace {

// Eight stations, each with uploads of its own, whose rule moves every file
// into one shared area: their appends to the area's one listing meet all the
// time, and none may write over another's. Repeated over several rounds.
TEST(Stations, EightStationsMovingIntoOneListingLoseNoEntry) {
  constexpr int kStations = 8;
  constexpr int kUploads = 250;  // per station: 2,000 moves a round
  constexpr int kRounds = 5;
  for (int round = 0; round < kRounds; ++round) {
    testing::TempDir board;
    const fs::path games = board / "GAMES";
    const fs::path games_listing = board / "GAMES.DIR";
    fs::create_directory(games);
    std::vector<std::unique_ptr<RunningProgram>> stations;
    std::vector<fs::path> homes;
    for (int s = 0; s < kStations; ++s) {
      const fs::path home = board / ("NODE" + std::to_string(s));
      const fs::path up = home / "UP";
      fs::create_directories(up);
      std::string capture;
      for (int i = 0; i < kUploads; ++i) {
        const std::string name = "S" + std::to_string(s) + "F" + std::to_string(1000 + i) + ".ZIP";
        WriteFile(up / name, "upload " + name);
        capture += Captured(name, "A game from node " + std::to_string(s)) + "\r\n";
      }
      WriteFile(home / "CAPTURE.TXT", capture);
      WriteFile(home / "DIZSCOUT.INI",
                "D=" + up.string() + "\r\nI=" + (home / "CAPTURE.TXT").string() +
                    "\r\nE=" + (home / "EXPORT.DIR").string() + "\r\nNODIZ=YES\r\nS=YES\r\n");
      RuleFile rules((home / "SMARTDIR").string(), "SMARTDIR");
      ASSERT_TRUE(rules.Create().ok());
      ASSERT_TRUE(rules.Open(RuleFile::kShared).ok());
      rules.record() = testing::Rule(1, "GAME", "", games_listing.string(), games.string() + "/");
      ASSERT_TRUE(rules.Add().ok());
      homes.push_back(home);
    }
    for (const fs::path& home : homes) {
      stations.push_back(std::make_unique<RunningProgram>(
          std::vector<std::string>{testing::BuiltProgram("dizscout")}, home.string()));
    }
    for (auto& station : stations) {
      ProgramResult r = station->Wait(300);
      ASSERT_EQ(r.exit_code, 0) << round << ": " << r.out.substr(0, 2000) << r.err;
      EXPECT_NE(r.out.find(" " + std::to_string(kUploads) + " MOVED, 0 NOT DONE"),
                std::string::npos)
          << round << ": " << r.out.substr(r.out.size() > 2000 ? r.out.size() - 2000 : 0);
    }
    std::map<std::string, int> entries;
    const std::vector<std::string> lines = ReadLines(games_listing);
    for (const std::string& line : lines) {
      ASSERT_GE(line.size(), 34u) << round << ": a torn line: " << line;
      entries[std::string(TrimRight(line.substr(0, 12)))]++;
    }
    EXPECT_EQ(lines.size(), static_cast<std::size_t>(kStations * kUploads)) << round;
    for (int s = 0; s < kStations; ++s) {
      for (int i = 0; i < kUploads; ++i) {
        const std::string name = "S" + std::to_string(s) + "F" + std::to_string(1000 + i) + ".ZIP";
        EXPECT_EQ(entries[name], 1) << round << ": " << name;
        EXPECT_TRUE(fs::exists(games / name)) << round << ": " << name;
        EXPECT_FALSE(fs::exists(homes[s] / "UP" / name)) << round << ": " << name;
      }
      EXPECT_EQ(ReadFile(homes[s] / "EXPORT.DIR"), "") << round << ": an entry went astray";
    }
  }
}

}  // namespace
}  // namespace dz
