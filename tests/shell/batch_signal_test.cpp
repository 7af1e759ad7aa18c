// A batch run told to end by a signal, as an event scheduler ends a late job:
// the real program over real archives, its interpreter a helper that hangs
// until the signal comes. The run's log is on disk while it waits, the helper
// dies with the request, every entry is whole or not begun, the exit code
// says the run was interrupted, and the next run describes the rest.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "services/text/fixed_text.h"
#include "tests/finder/finder_fixture.h"
#include "tests/testing/archive_fixtures.h"

namespace dz {
namespace {

namespace fs = std::filesystem;
using testing::BatchRun;
using testing::ReadFile;
using testing::ReadLines;
using testing::RunningProgram;
using testing::TempDir;
using testing::WriteFile;

constexpr int kExitInterrupted = 3;

TEST(BatchSignals, EndTheRunBetweenFilesWithTheHelperGoneAndExitCode3) {
  const int signals[] = {SIGTERM, SIGINT, SIGHUP};
  for (int sig : signals) {
    BatchRun run;
    TempDir bin;
    const fs::path pid_file = run.dir() / "helper.pid";
    // An interpreter that hangs, as arj does on a damaged archive.
    testing::WriteScript(bin / "slow", "echo $$ > " + pid_file.string() + "\nexec sleep 120\n");
    for (const char* name : {"A.ZIP", "B.ZIP", "C.ZIP"})
      testing::MakeZip(run.up() / name, {{"FILE_ID.DIZ", std::string(name) + " is described\r\n"}});
    run.Settings({"COMSPEC=" + (bin / "slow").string()});

    RunningProgram program({testing::BuiltProgram("dizscout")}, run.dir().str());
    ASSERT_TRUE(testing::WaitUntil([&] {
      return fs::exists(pid_file) && fs::file_size(pid_file) > 0;
    })) << sig
        << ": the helper never started";
    const int helper = std::stoi(ReadFile(pid_file));
    // The program waits in the helper: only a flush before it shows its log.
    EXPECT_TRUE(testing::WaitUntil([&] { return program.Output().starts_with("Options:"); }))
        << sig << ": the log is not on disk while the run waits\n"
        << program.Output();

    program.Signal(sig);
    testing::ProgramResult r = program.Wait();
    EXPECT_EQ(r.exit_code, kExitInterrupted) << sig << "\n" << r.out << r.err;
    EXPECT_NE(r.out.find("RUN INTERRUPTED: 3 FILES LEFT UNDONE\n"), std::string::npos)
        << sig << "\n"
        << r.out;
    EXPECT_TRUE(testing::WaitUntilEnded(helper)) << sig << ": the helper lives on";
    // Nothing half-done: no entry, the uploads as they were, no debris.
    EXPECT_TRUE(!fs::exists(run.listing()) || ReadFile(run.listing()).empty()) << sig;
    EXPECT_EQ(testing::ListTree(run.up()), (std::vector<std::string>{"A.ZIP", "B.ZIP", "C.ZIP"}))
        << sig;

    // The next run describes every file once.
    run.Settings();
    testing::ProgramResult next = run.Run();
    ASSERT_EQ(next.exit_code, 0) << sig << "\n" << next.out << next.err;
    std::vector<std::string> lines = ReadLines(run.listing());
    ASSERT_EQ(lines.size(), 3u) << sig;
    for (std::size_t i = 0; i < 3; ++i) {
      const std::string name = std::string(1, static_cast<char>('A' + i)) + ".ZIP";
      EXPECT_TRUE(lines[i].starts_with(Fit(name, 12))) << sig << ": " << lines[i];
      EXPECT_TRUE(lines[i].ends_with(name + " is described")) << sig << ": " << lines[i];
    }
  }
}

TEST(BatchSignals, AHelperDiesWithAProgramThatIsKilledOutright) {
  // SIGKILL cannot be caught: the helper goes by its parent-death signal.
  BatchRun run;
  TempDir bin;
  const fs::path pid_file = run.dir() / "helper.pid";
  testing::WriteScript(bin / "slow", "echo $$ > " + pid_file.string() + "\nexec sleep 120\n");
  testing::MakeZip(run.up() / "A.ZIP", {{"FILE_ID.DIZ", "described\r\n"}});
  run.Settings({"COMSPEC=" + (bin / "slow").string()});

  RunningProgram program({testing::BuiltProgram("dizscout")}, run.dir().str());
  ASSERT_TRUE(
      testing::WaitUntil([&] { return fs::exists(pid_file) && fs::file_size(pid_file) > 0; }));
  const int helper = std::stoi(ReadFile(pid_file));
  program.Signal(SIGKILL);
  EXPECT_EQ(program.Wait().signal, SIGKILL);
  EXPECT_TRUE(testing::WaitUntilEnded(helper)) << "the helper outlived the program";
  // The next run clears what the killed one left and describes the file.
  run.Settings();
  testing::ProgramResult next = run.Run();
  ASSERT_EQ(next.exit_code, 0) << next.out << next.err;
  EXPECT_EQ(testing::ListTree(run.up()), std::vector<std::string>{"A.ZIP"});
  EXPECT_EQ(ReadLines(run.listing()).size(), 1u);
}

// How SIGTERM stands when the program starts. kBlocked: as it is from fork
// to exec and until the handlers are in place, so that a SIGTERM sent then
// waits for them instead of depending on when the process happens to look;
// kPending: blocked and already waiting.
enum class Sigterm { kUnblocked, kBlocked, kPending };

pid_t StartProgram(const std::string& cwd, Sigterm sigterm) {
  const std::string program = testing::BuiltProgram("dizscout");
  // Blocked before the fork, so the child has it blocked from its first moment.
  sigset_t term, before;
  sigemptyset(&term);
  sigaddset(&term, SIGTERM);
  if (sigterm != Sigterm::kUnblocked) ::pthread_sigmask(SIG_BLOCK, &term, &before);
  const pid_t pid = ::fork();
  if (pid != 0) {
    if (sigterm != Sigterm::kUnblocked) ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
    return pid;
  }
  if (::chdir(cwd.c_str()) != 0) ::_exit(127);
  const int null = ::open("/dev/null", O_RDWR);
  ::dup2(null, 0);
  ::dup2(null, 1);
  ::dup2(null, 2);
  if (sigterm == Sigterm::kPending) ::raise(SIGTERM);
  ::execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
  ::_exit(127);
}

// What one signalled run must have done, whenever the signal came: ended
// by itself with 3 (interrupted) or, when it had already finished, with 0
// and every file listed; never killed. Whatever it wrote is whole entries,
// each file at most once, nothing left behind, and the next run lists each
// file exactly once.
void ExpectAnEndedRun(BatchRun& run, int status, const std::vector<std::string>& files,
                      bool must_be_interrupted) {
  ASSERT_TRUE(WIFEXITED(status)) << "killed by signal " << WTERMSIG(status);
  const int code = WEXITSTATUS(status);
  if (must_be_interrupted) {
    EXPECT_EQ(code, kExitInterrupted);
  }
  EXPECT_TRUE(code == kExitInterrupted || code == 0) << code;
  std::vector<std::string> lines =
      fs::exists(run.listing()) ? ReadLines(run.listing()) : std::vector<std::string>{};
  if (code == 0) {
    EXPECT_EQ(lines.size(), files.size()) << "a run that ended listed every file";
  }
  std::set<std::string> listed;
  for (const std::string& line : lines) {
    const std::string name(TrimRight(line.substr(0, 12)));
    EXPECT_TRUE(std::find(files.begin(), files.end(), name) != files.end()) << line;
    EXPECT_TRUE(line.ends_with(name + " is described")) << "not a whole entry: " << line;
    EXPECT_TRUE(listed.insert(name).second) << name << " listed twice";
  }
  std::vector<std::string> left = testing::ListTree(run.up());
  EXPECT_EQ(left, files) << "something left beside the uploads";

  testing::ProgramResult next = run.Run();
  ASSERT_EQ(next.exit_code, 0) << next.out << next.err;
  lines = ReadLines(run.listing());
  EXPECT_EQ(lines.size(), files.size());
  listed.clear();
  for (const std::string& line : lines) listed.insert(std::string(TrimRight(line.substr(0, 12))));
  EXPECT_EQ(listed.size(), files.size()) << "each file exactly once";
}

void MakeShortRun(BatchRun& run, const std::vector<std::string>& files) {
  for (const std::string& name : files)
    testing::MakeZip(run.up() / name, {{"FILE_ID.DIZ", name + " is described\r\n"}});
  run.Settings();
}

TEST(BatchSignals, ASigtermAtEachMillisecondOfTheFirstTenEndsTheRunWithExitCode3) {
  const std::vector<std::string> files = {"A.ZIP", "B.ZIP", "C.ZIP"};
  // Pending before the program's first instruction: the handler takes it
  // as soon as it is in place, so this run is always interrupted.
  {
    SCOPED_TRACE("pending at start");
    BatchRun run;
    MakeShortRun(run, files);
    const pid_t pid = StartProgram(run.dir().str(), Sigterm::kPending);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ExpectAnEndedRun(run, status, files, true);
  }
  for (int ms = 0; ms <= 10; ++ms) {
    SCOPED_TRACE(std::to_string(ms) + " ms after the start");
    BatchRun run;
    MakeShortRun(run, files);
    const pid_t pid = StartProgram(run.dir().str(), Sigterm::kBlocked);
    // Not a wait for the program: where in its start the signal lands.
    // Every landing, early or after the end, is checked the same way.
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    // A run that has ended already is a zombie here, and takes the signal
    // without effect.
    ASSERT_EQ(::kill(pid, SIGTERM), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ExpectAnEndedRun(run, status, files, false);
  }
}

// The other end of a run: SIGTERM as soon as the last entry is in the
// listing, while the program closes its files and exits. Started as a
// scheduler starts it: the handlers are long in place by then.
TEST(BatchSignals, ASigtermAfterTheLastEntryNeverKillsTheProgram) {
  const std::vector<std::string> files = {"A.ZIP", "B.ZIP", "C.ZIP"};
  for (int round = 0; round < 10; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    BatchRun run;
    MakeShortRun(run, files);
    const pid_t pid = StartProgram(run.dir().str(), Sigterm::kUnblocked);
    ASSERT_TRUE(testing::WaitUntil([&] {
      return fs::exists(run.listing()) && ReadLines(run.listing()).size() == files.size();
    }));
    ASSERT_EQ(::kill(pid, SIGTERM), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ExpectAnEndedRun(run, status, files, false);
  }
}

}  // namespace
}  // namespace dz
