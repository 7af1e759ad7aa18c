// The real program killed (SIGKILL) at many points of a run with smart
// redirection, FILE_NFO.DIZ insertion and a message file, then run again.
// The kill points come from the run's own progress: the n-th change it makes
// to the directories it works in (files made, renamed, written, removed),
// for n spread over a whole run. After the second run every upload is in one
// place, byte for byte or as an archive with all its own members, is listed
// exactly once across the listings, and no temporary file is left.
#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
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
using testing::ReadFile;
using testing::ReadLines;
using testing::RunningProgram;
using testing::WriteFile;
using Members = std::map<std::string, std::string>;

std::string Captured(std::string_view name, std::string_view text) {
  return Fit(name, 12) + "    12345  01-01-93  " + std::string(text);
}

struct Upload {
  std::string name;
  Members members;    // a ZIP's members; empty for a plain file
  std::string bytes;  // a plain file's bytes
};

// One board, set up the same way for every kill point.
class Board {
 public:
  Board() {
    const std::string big(1 << 21, 'g');
    uploads_ = {
        {"GAME1.ZIP", {{"FILE_ID.DIZ", "A great game\r\n"}, {"GAME.EXE", "MZ"}}, ""},
        {"TOOL1.ZIP", {{"FILE_ID.DIZ", "A useful tool\r\n"}, {"TOOL.EXE", "MZ"}}, ""},
        {"CAPG.ZIP", {{"OTHER.TXT", "other"}}, ""},
        {"CAPT.ZIP", {{"OTHER.TXT", "other"}}, ""},
        {"NONE.ZIP", {{"OTHER.TXT", "other"}}, ""},
        {"BIG.ZIP", {{"FILE_ID.DIZ", "A big game\r\n"}, {"DATA.BIN", big}}, ""},
        {"NOTE.TXT", {}, "a note"},
        {"GAME2.TXT", {}, "another"},
    };
    for (const Upload& u : uploads_) {
      if (u.members.empty()) {
        WriteFile(run_.up() / u.name, u.bytes);
      } else {
        std::vector<testing::ZipMember> members;
        for (const auto& [name, bytes] : u.members) members.push_back({name, bytes});
        testing::MakeZip(run_.up() / u.name, members);
      }
    }
    WriteFile(run_.dir() / "CAPTURE.TXT", Captured("CAPG.ZIP", "Captured game") + "\r\n" +
                                              Captured("CAPT.ZIP", "Captured tool") + "\r\n" +
                                              Captured("NOTE.TXT", "A note") + "\r\n" +
                                              Captured("GAME2.TXT", "Another game") + "\r\n");
    WriteFile(run_.dir() / "AD.TXT", "advert\r\n");
    fs::create_directory(games());
    fs::create_directory(tmp());
    run_.Settings({"S=YES", "DIZ=Y", "MSG=" + (run_.dir() / "AD.TXT").string()});
    RuleFile rules((run_.dir() / "SMARTDIR").string(), "SMARTDIR");
    EXPECT_TRUE(rules.Create().ok());
    EXPECT_TRUE(rules.Open(RuleFile::kShared).ok());
    rules.record() = testing::Rule(1, "GAME", "", games_listing().string(), games().string() + "/");
    EXPECT_TRUE(rules.Add().ok());
  }

  fs::path games() const { return run_.dir() / "GAMES"; }
  fs::path games_listing() const { return run_.dir() / "GAMES.DIR"; }
  fs::path tmp() const { return run_.dir() / "TMP"; }
  std::vector<std::string> Env() const { return {"TMPDIR=" + tmp().string()}; }

  // Runs the program and kills it at the n-th change it makes (never, for
  // n = 0). Returns how many changes the run made.
  int RunKilledAt(int n) {
    const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    for (const fs::path& dir : {run_.up(), games(), run_.dir().path(), tmp()})
      inotify_add_watch(
          watch, dir.c_str(),
          IN_CREATE | IN_DELETE | IN_MOVED_TO | IN_MOVED_FROM | IN_MODIFY | IN_CLOSE_WRITE);
    RunningProgram program({testing::BuiltProgram("dizscout")}, run_.dir().str(), Env());
    int changes = 0;
    bool killed = false;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    alignas(inotify_event) char buf[64 * 1024];
    while (std::chrono::steady_clock::now() < deadline) {
      pollfd p{watch, POLLIN, 0};
      const int ready = poll(&p, 1, 2);
      if (ready > 0) {
        ssize_t got = read(watch, buf, sizeof buf);
        for (ssize_t at = 0; at < got;) {
          const auto* e = reinterpret_cast<const inotify_event*>(buf + at);
          at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
          ++changes;
          if (!killed && n > 0 && changes >= n) {
            program.Signal(SIGKILL);
            killed = true;
          }
        }
      }
      siginfo_t info{};
      const bool ended = waitid(P_PID, static_cast<id_t>(program.pid()), &info,
                                WEXITED | WNOHANG | WNOWAIT) == 0 &&
                         info.si_pid == program.pid();
      // Once it ended, what it did is read to the end, then the watch stops.
      if ((killed || ended) && ready <= 0) break;
    }
    testing::ProgramResult r = program.Wait(60);
    close(watch);
    if (!killed) {
      EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    }
    return changes;
  }

  // What must hold after a run that was not killed.
  void Check(const std::string& what) const {
    std::map<std::string, int> entries;
    for (const fs::path& listing : {run_.listing(), games_listing()}) {
      if (!fs::exists(listing)) continue;
      for (const std::string& line : ReadLines(listing)) {
        if (line.size() > 12 && line[0] != ' ')
          entries[std::string(TrimRight(line.substr(0, 12)))]++;
      }
    }
    for (const Upload& u : uploads_) {
      const bool up = fs::exists(run_.up() / u.name);
      const bool moved = fs::exists(games() / u.name);
      EXPECT_TRUE(up != moved) << what << ": " << u.name << (up ? " in both places" : " lost");
      EXPECT_EQ(entries[u.name], 1) << what << ": " << u.name << " listed " << entries[u.name];
      const fs::path where = up ? run_.up() / u.name : games() / u.name;
      if (!up && !moved) continue;
      if (u.members.empty()) {
        EXPECT_EQ(ReadFile(where), u.bytes) << what << ": " << u.name;
        continue;
      }
      const Members now = testing::ReadArchiveMembers(where);
      for (const auto& [name, bytes] : u.members) {
        auto it = now.find(name);
        EXPECT_TRUE(it != now.end() && it->second == bytes)
            << what << ": " << u.name << " lost " << name;
      }
      for (const auto& [name, bytes] : now) {
        EXPECT_TRUE(u.members.count(name) || name == "FILE_NFO.DIZ" || name == "AD.TXT")
            << what << ": " << u.name << " holds " << name;
      }
    }
    for (const fs::path& dir : {run_.up(), games(), run_.dir().path(), tmp()}) {
      for (const auto& e : fs::directory_iterator(dir)) {
        const std::string name = e.path().filename().string();
        bool known = name == "GAMES" || name == "TMP" || name == "UP" || name == "SMARTDIR" ||
                     name == "DIZSCOUT.INI" || name == "CAPTURE.TXT" || name == "AD.TXT" ||
                     name == "FILES.DIR" || name == "GAMES.DIR";
        for (const Upload& u : uploads_) known |= name == u.name;
        EXPECT_TRUE(known) << what << ": left behind: " << e.path();
      }
    }
  }

 private:
  BatchRun run_;
  std::vector<Upload> uploads_;
};

TEST(CrashRun, KilledAnywhereAndRunAgainEveryUploadIsOnceInOnePlaceAndListedOnce) {
  int changes = 0;
  {
    Board whole;
    changes = whole.RunKilledAt(0);
    whole.Check("a run not killed");
  }
  ASSERT_GT(changes, 10);
  // DZ_CRASH_POINTS asks for more kill points (every change, when it is as
  // large as the run).
  const char* wanted = std::getenv("DZ_CRASH_POINTS");
  const int points = wanted != nullptr ? std::max(1, std::atoi(wanted)) : 24;
  const int step = std::max(1, changes / points);
  for (int n = 1; n <= changes; n += step) {
    Board b;
    b.RunKilledAt(n);
    b.RunKilledAt(0);
    b.Check("killed at change " + std::to_string(n) + " of " + std::to_string(changes));
    if (HasFailure()) break;
  }
}

}  // namespace
}  // namespace dz
