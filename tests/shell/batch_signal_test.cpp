// A batch run told to end by a signal, as an event scheduler ends a late job:
// the real program over real archives, its interpreter a helper that hangs
// until the signal comes. The run's log is on disk while it waits, the helper
// dies with the request, every entry is whole or not begun, the exit code
// says the run was interrupted, and the next run describes the rest.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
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

// Waits until `done` holds, for at most `seconds`.
template <typename Done>
bool WaitFor(Done done, int seconds = 20) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

bool Alive(int pid) { return ::kill(pid, 0) == 0 || errno != ESRCH; }

TEST(BatchSignals, EndTheRunBetweenFilesWithTheHelperGoneAndExitCode3) {
  const int signals[] = {SIGTERM, SIGINT, SIGHUP};
  for (int sig : signals) {
    BatchRun run;
    TempDir bin;
    const fs::path pid_file = run.dir() / "helper.pid";
    // An interpreter that hangs, as arj does on a damaged archive.
    WriteFile(bin / "slow", "#!/bin/sh\necho $$ > " + pid_file.string() + "\nexec sleep 120\n");
    fs::permissions(bin / "slow", fs::perms::owner_all);
    for (const char* name : {"A.ZIP", "B.ZIP", "C.ZIP"})
      testing::MakeZip(run.up() / name, {{"FILE_ID.DIZ", std::string(name) + " is described\r\n"}});
    run.Settings({"COMSPEC=" + (bin / "slow").string()});

    RunningProgram program({testing::BuiltProgram("dizscout")}, run.dir().str());
    ASSERT_TRUE(WaitFor([&] { return fs::exists(pid_file) && fs::file_size(pid_file) > 0; }))
        << sig << ": the helper never started";
    const int helper = std::stoi(ReadFile(pid_file));
    // The program waits in the helper: only a flush in time shows its log.
    EXPECT_TRUE(WaitFor([&] { return program.Output().starts_with("Options:"); }, 5))
        << sig << ": the log is not on disk while the run waits\n"
        << program.Output();

    program.Signal(sig);
    testing::ProgramResult r = program.Wait(20);
    EXPECT_EQ(r.exit_code, kExitInterrupted) << sig << "\n" << r.out << r.err;
    EXPECT_NE(r.out.find("RUN INTERRUPTED: 3 FILES LEFT UNDONE\n"), std::string::npos)
        << sig << "\n"
        << r.out;
    EXPECT_TRUE(WaitFor([&] { return !Alive(helper); }, 5)) << sig << ": the helper lives on";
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
  WriteFile(bin / "slow", "#!/bin/sh\necho $$ > " + pid_file.string() + "\nexec sleep 120\n");
  fs::permissions(bin / "slow", fs::perms::owner_all);
  testing::MakeZip(run.up() / "A.ZIP", {{"FILE_ID.DIZ", "described\r\n"}});
  run.Settings({"COMSPEC=" + (bin / "slow").string()});

  RunningProgram program({testing::BuiltProgram("dizscout")}, run.dir().str());
  ASSERT_TRUE(WaitFor([&] { return fs::exists(pid_file) && fs::file_size(pid_file) > 0; }));
  const int helper = std::stoi(ReadFile(pid_file));
  program.Signal(SIGKILL);
  EXPECT_EQ(program.Wait(20).signal, SIGKILL);
  EXPECT_TRUE(WaitFor([&] { return !Alive(helper); }, 5)) << "the helper outlived the program";
  // The next run clears what the killed one left and describes the file.
  run.Settings();
  testing::ProgramResult next = run.Run();
  ASSERT_EQ(next.exit_code, 0) << next.out << next.err;
  EXPECT_EQ(testing::ListTree(run.up()), std::vector<std::string>{"A.ZIP"});
  EXPECT_EQ(ReadLines(run.listing()).size(), 1u);
}

}  // namespace
}  // namespace dz
