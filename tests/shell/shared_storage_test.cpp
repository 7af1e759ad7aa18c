// Shared storage between stations: the real program's lock self-test, its
// holder and its probe in two processes, on a directory of this machine and
// through FUSE mounts (bindfs) that keep their locks to themselves or
// forward them; and a run whose directories lie on such a mount saying so.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/finder/finder_fixture.h"
#include "tests/shell/tmux_pane.h"
#include "tests/testing/archive_fixtures.h"
#include "tests/testing/test_support.h"

namespace dz {
namespace {

namespace fs = std::filesystem;
using testing::BatchRun;
using testing::BuiltProgram;
using testing::FindOnPath;
using testing::ProgramResult;
using testing::RunningProgram;
using testing::RunProgram;
using testing::TempDir;

const char* const kLocks[] = {"DIRECTORY LOCK OF A RUN", "SHARE MODE OF A LISTING",
                              "RECORD HOLD OF THE RULE FILE", "WRITE LOCK OF THE RULE FILE"};

// Waits until `done` holds; false after 20 seconds.
template <typename Done>
bool WaitUntil(Done done) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

// `dizscout --lock-test DIR` holding its locks until the object goes (SIGTERM).
class LockHolder {
 public:
  explicit LockHolder(const fs::path& dir)
      : program_({BuiltProgram("dizscout"), "--lock-test", dir.string()}, "/") {}
  bool Holding() {
    return WaitUntil([&] { return program_.Output().find("TO LET GO\n") != std::string::npos; });
  }
  ProgramResult LetGo() {
    program_.Signal(SIGTERM);
    return program_.Wait(20);
  }
  std::string Output() const { return program_.Output(); }

 private:
  RunningProgram program_;
};

ProgramResult Probe(const fs::path& dir) {
  return RunProgram({BuiltProgram("dizscout"), "--lock-test", dir.string(), "--probe"}, "/");
}

// Every lock line of a probe's output says `verdict`.
void ExpectEveryLock(const std::string& out, const std::string& verdict) {
  for (const char* lock : kLocks)
    EXPECT_NE(out.find(std::string(lock) + ": " + verdict + "\n"), std::string::npos)
        << lock << "\n"
        << out;
}

TEST(LockTest, AProbeFromAnotherProcessIsRefusedEveryLockTheHolderHolds) {
  TempDir dir;
  LockHolder holder(dir.path());
  ASSERT_TRUE(holder.Holding()) << holder.Output();
  EXPECT_NE(holder.Output().find("ON THE OTHER MACHINE RUN: dizscout --lock-test " + dir.str() +
                                 " --probe\n"),
            std::string::npos)
      << holder.Output();

  ProgramResult probe = Probe(dir.path());
  EXPECT_EQ(probe.exit_code, 0) << probe.out << probe.err;
  ExpectEveryLock(probe.out, "REFUSED, AS IT MUST BE");
  EXPECT_NE(probe.out.find("LOCK TEST: EVERY LOCK WAS REFUSED"), std::string::npos) << probe.out;

  // The locks are the program's own: a run and a second holder are refused too.
  ProgramResult second = RunProgram({BuiltProgram("dizscout"), "--lock-test", dir.str()}, "/");
  EXPECT_EQ(second.exit_code, 32) << second.out;
  EXPECT_NE(second.out.find("IS IN USE BY A RUN OR ANOTHER LOCK TEST"), std::string::npos);
  BatchRun run;
  testing::WriteFile(run.dir() / "DIZSCOUT.INI",
                     "D=" + dir.str() + "\r\nI=" + (run.dir() / "CAPTURE.TXT").string() +
                         "\r\nE=" + run.listing().string() + "\r\n");
  testing::MakeZip(dir / "A.ZIP", {{"FILE_ID.DIZ", "About A\r\n"}});
  ProgramResult batch = run.Run();
  EXPECT_EQ(batch.exit_code, 32) << batch.out << batch.err;
  EXPECT_NE(batch.out.find("SEARCH DIRECTORY IN USE BY ANOTHER STATION"), std::string::npos)
      << batch.out;
  fs::remove(dir / "A.ZIP");

  ProgramResult let_go = holder.LetGo();
  EXPECT_EQ(let_go.exit_code, 0) << let_go.out << let_go.err;
  EXPECT_NE(let_go.out.find("LOCK TEST: LET GO\n"), std::string::npos) << let_go.out;
  EXPECT_EQ(testing::ListTree(dir.path()), std::vector<std::string>{}) << "the test's files stay";

  // Nobody holds now: the probe says so, and touches nothing.
  ProgramResult nobody = Probe(dir.path());
  EXPECT_EQ(nobody.exit_code, 2) << nobody.out;
  EXPECT_NE(nobody.out.find("NO LOCK TEST HOLDS " + dir.str()), std::string::npos) << nobody.out;
  EXPECT_EQ(testing::ListTree(dir.path()), std::vector<std::string>{});
}

TEST(LockTest, WrongWordsAfterLockTestAreRefused) {
  for (std::vector<std::string> words : {std::vector<std::string>{"--lock-test"},
                                         {"--lock-test", "/tmp", "--probe", "x"},
                                         {"--lock-test", "/tmp", "--prob"}}) {
    words.insert(words.begin(), BuiltProgram("dizscout"));
    ProgramResult r = RunProgram(words, "/");
    EXPECT_EQ(r.exit_code, 2) << words.back();
    EXPECT_NE(r.err.find("--lock-test DIR --probe"), std::string::npos) << r.err;
  }
}

// A FUSE mount of `source` at `target` by bindfs, or the reason there is none.
class FuseMount {
 public:
  FuseMount(const fs::path& source, const fs::path& target, std::vector<std::string> options)
      : target_(target) {
    const std::string bindfs = FindOnPath("bindfs");
    if (bindfs.empty()) {
      why_not_ = "bindfs is not installed";
      return;
    }
    options.insert(options.begin(), bindfs);
    options.push_back(source.string());
    options.push_back(target.string());
    ProgramResult r = RunProgram(options, "/");
    if (r.exit_code != 0) {
      why_not_ = "no FUSE mount can be made here: " + r.err;
      return;
    }
    mounted_ = true;
  }
  ~FuseMount() {
    if (!mounted_) return;
    for (const char* tool : {"fusermount3", "fusermount", "umount"}) {
      const std::string path = FindOnPath(tool);
      if (path.empty()) continue;
      std::vector<std::string> argv = {path};
      if (std::string(tool) != "umount") argv.push_back("-u");
      argv.push_back(target_.string());
      if (RunProgram(argv, "/").exit_code == 0) return;
    }
  }
  FuseMount(const FuseMount&) = delete;
  FuseMount& operator=(const FuseMount&) = delete;

  const std::string& why_not() const { return why_not_; }

 private:
  fs::path target_;
  bool mounted_ = false;
  std::string why_not_;
};

// The holder on the directory itself, the probe through a FUSE mount of it:
// a stand-in for another machine's view of a share. A mount that keeps its
// locks to itself grants the probe every lock; one that forwards them to the
// directory refuses them. The mount check cannot tell the two apart (both
// are FUSE) and names both; the probe can.
TEST(LockTest, AProbeThroughAMountTellsLocksThatReachFromLocksThatDoNot) {
  const struct {
    const char* what;
    std::vector<std::string> options;
    int exit_code;
    const char* verdict;
  } cases[] = {
      {"locks kept in the mount", {}, 4, "GRANTED: THIS LOCK DOES NOT REACH THIS MACHINE"},
      {"locks forwarded",
       {"--multithreaded", "--enable-lock-forwarding"},
       0,
       "REFUSED, AS IT MUST BE"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir shared;
    TempDir view;
    FuseMount mount(shared.path(), view.path(), c.options);
    if (!mount.why_not().empty()) GTEST_SKIP() << mount.why_not();
    LockHolder holder(shared.path());
    ASSERT_TRUE(holder.Holding()) << holder.Output();
    ProgramResult probe = Probe(view.path());
    EXPECT_EQ(probe.exit_code, c.exit_code) << probe.out << probe.err;
    ExpectEveryLock(probe.out, c.verdict);
    EXPECT_NE(probe.out.find("LOCKS ON " + view.str() + " DO NOT REACH OTHER MACHINES (fuse)\n"),
              std::string::npos)
        << probe.out;
    EXPECT_EQ(holder.LetGo().exit_code, 0);
    EXPECT_EQ(testing::ListTree(shared.path()), std::vector<std::string>{});
  }
}

// A run whose search directory and listing lie on a FUSE mount says once
// that their locks do not reach other machines, and still does its work;
// the same run on this machine's own disk says nothing of the kind.
TEST(SharedStorage, ARunNamesEachDirectoryWhoseLocksStayOnThisMachineOnce) {
  TempDir shared;
  TempDir view;
  FuseMount mount(shared.path(), view.path(), {});
  if (!mount.why_not().empty()) GTEST_SKIP() << mount.why_not();
  fs::create_directory(shared / "UP");
  fs::create_directory(shared / "LISTS");
  for (const char* name : {"A.ZIP", "B.ZIP"})
    testing::MakeZip(shared / "UP" / name,
                     {{"FILE_ID.DIZ", std::string("About ") + name + "\r\n"}});
  BatchRun run;
  testing::WriteFile(run.dir() / "DIZSCOUT.INI",
                     "D=" + (view / "UP").string() +
                         "\r\nI=" + (run.dir() / "CAPTURE.TXT").string() +
                         "\r\nE=" + (view / "LISTS" / "FILES.DIR").string() + "\r\n");
  ProgramResult r = run.Run();
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  for (const fs::path& dir : {view / "UP", view / "LISTS"}) {
    const std::string line = "LOCKS ON " + dir.string() + " DO NOT REACH OTHER MACHINES (fuse)\n";
    const std::size_t at = r.out.find(line);
    EXPECT_NE(at, std::string::npos) << r.out;
    EXPECT_EQ(r.out.find(line, at + 1), std::string::npos) << "said twice:\n" << r.out;
  }
  // The rule file lies in the launch directory, on this machine's disk.
  EXPECT_EQ(r.out.find("LOCKS ON " + run.dir().str()), std::string::npos) << r.out;
  EXPECT_EQ(testing::ReadLines(shared / "LISTS" / "FILES.DIR").size(), 2u);

  BatchRun local;
  testing::MakeZip(local.up() / "A.ZIP", {{"FILE_ID.DIZ", "About A\r\n"}});
  local.Settings();
  ProgramResult plain = local.Run();
  ASSERT_EQ(plain.exit_code, 0) << plain.out;
  EXPECT_EQ(plain.out.find("DO NOT REACH OTHER MACHINES"), std::string::npos) << plain.out;
}

}  // namespace
}  // namespace dz
