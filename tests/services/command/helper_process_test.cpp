// Helpers as they start and end: a session of their own, the null device
// as input, the file-size limit, no blocked signals, and no way to outlive
// the program or a KillRunningHelper().
#include "services/command/helper_process.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <sstream>
#include <thread>

#include "tests/testing/test_support.h"

namespace dz {
namespace {

namespace fs = std::filesystem;

SpawnRequest Shell(const std::string& script) {
  SpawnRequest req;
  req.program = "/bin/sh";
  req.args = {"sh", "-c", script};
  req.timeout_seconds = 20;
  return req;
}

// The whole line a helper writes to `p`; empty when none came (a helper
// that never started).
std::string WaitForFile(const fs::path& p) {
  std::string text;
  testing::WaitUntil([&] {
    text = fs::exists(p) ? testing::ReadFile(p) : "";
    return !text.empty() && text.back() == '\n';
  });
  return text.ends_with('\n') ? text : std::string();
}

TEST(Spawn, StartsHelpersInTheirOwnSessionWithNullInputAndTheSizeLimit) {
  SpawnRequest req = Shell(
      "read -r stat < /proc/$$/stat; echo \"$stat\"; ulimit -f; "
      "while read -r l; do case $l in SigBlk*) echo \"$l\";; esac; done < /proc/$$/status; "
      "cat; echo end");
  req.file_size_limit = 1 << 20;
  std::string out;
  SpawnResult r = Spawn(req, [&](int, std::string_view text) { out += text; });
  ASSERT_TRUE(r.ok()) << out;
  std::istringstream in(out);
  std::string stat, blocks, sigblk, end;
  std::getline(in, stat);
  std::getline(in, blocks);
  std::getline(in, sigblk);
  std::getline(in, end);
  std::istringstream fields(stat);
  std::string pid, comm, state, ppid, group, session;
  fields >> pid >> comm >> state >> ppid >> group >> session;
  EXPECT_EQ(group, pid) << out;
  EXPECT_EQ(session, pid) << out;
  EXPECT_EQ(ppid, std::to_string(::getpid())) << out;
  EXPECT_EQ(blocks, "2048") << out;                       // 512-byte blocks
  EXPECT_EQ(sigblk, "SigBlk:\t0000000000000000") << out;  // read by the shell itself
  EXPECT_EQ(end, "end") << out;                           // its input was empty
}

TEST(Spawn, KillRunningHelperEndsTheHelperAndItsGroupAtOnce) {
  testing::TempDir dir;
  const fs::path pids = dir / "pids";
  std::thread killer([&] {
    if (!WaitForFile(pids).empty()) KillRunningHelper();
  });
  // The grandchild outlives the time-out: only the kill ends the wait early.
  SpawnRequest req = Shell("sleep 100000 & echo $! > " + pids.string() + "; wait");
  req.timeout_seconds = 120;
  SpawnResult r = Spawn(req, [](int, std::string_view) {});
  killer.join();
  EXPECT_EQ(r.exit_code, 128 + SIGKILL);
  EXPECT_FALSE(r.timed_out) << "the wait went on until the time-out";
  const pid_t grandchild = std::stoi(testing::ReadFile(pids));
  EXPECT_TRUE(testing::WaitUntilEnded(grandchild));
}

TEST(Spawn, AHelperDiesWithTheProgram) {
  testing::TempDir dir;
  const fs::path pid_file = dir / "pid";
  pid_t program = ::fork();
  ASSERT_GE(program, 0);
  if (program == 0) {
    // The program ends abruptly while it waits for its helper, once the
    // helper has started.
    std::thread([pid_file] {
      WaitForFile(pid_file);
      ::_exit(0);
    }).detach();
    Spawn(Shell("echo $$ > " + pid_file.string() + "; exec sleep 30"),
          [](int, std::string_view) {});
    ::_exit(1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(program, &status, 0), program);
  std::string text = WaitForFile(pid_file);
  ASSERT_FALSE(text.empty());
  EXPECT_TRUE(testing::WaitUntilEnded(std::stoi(text)));
}

}  // namespace
}  // namespace dz
