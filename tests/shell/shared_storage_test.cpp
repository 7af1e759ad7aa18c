// Shared storage between stations: the real program's lock self-test, its
// holder and its probe in two processes, on a directory of this machine,
// through FUSE mounts (bindfs) that keep their locks to themselves or
// forward them, and between two network namespaces over sshfs; and a run
// whose directories lie on such a mount saying so.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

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

using testing::WaitUntil;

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

// Two network namespaces joined by a virtual cable, an SSH server in the
// first: a stand-in for two machines, the second reaching the first's
// directory over sshfs. Needs root, ip, sshd, ssh-keygen and sshfs; the
// reason is kept when one is missing.
class TwoMachines {
 public:
  TwoMachines() {
    const std::string tag = std::to_string(::getpid());
    first_ = "dzlockA" + tag;
    second_ = "dzlockB" + tag;
    ip_ = FindOnPath("ip");
    std::string sshd = FindOnPath("sshd");
    if (sshd.empty() && ::access("/usr/sbin/sshd", X_OK) == 0) sshd = "/usr/sbin/sshd";
    sshfs_ = FindOnPath("sshfs");
    const std::string keygen = FindOnPath("ssh-keygen");
    if (::geteuid() != 0 || ip_.empty() || sshd.empty() || sshfs_.empty() || keygen.empty()) {
      why_not_ = "needs root, ip, sshd, ssh-keygen and sshfs";
      return;
    }
    const std::string a = "dzv" + tag + "a", b = "dzv" + tag + "b";
    for (const std::vector<std::string>& step : std::vector<std::vector<std::string>>{
             {ip_, "netns", "add", first_},
             {ip_, "netns", "add", second_},
             {ip_, "link", "add", a, "type", "veth", "peer", "name", b},
             {ip_, "link", "set", a, "netns", first_},
             {ip_, "link", "set", b, "netns", second_},
             {ip_, "-n", first_, "addr", "add", "10.97.0.1/24", "dev", a},
             {ip_, "-n", second_, "addr", "add", "10.97.0.2/24", "dev", b},
             {ip_, "-n", first_, "link", "set", a, "up"},
             {ip_, "-n", second_, "link", "set", b, "up"},
             {ip_, "-n", first_, "link", "set", "lo", "up"},
             {keygen, "-q", "-t", "ed25519", "-N", "", "-f", (keys_ / "host").string()},
             {keygen, "-q", "-t", "ed25519", "-N", "", "-f", (keys_ / "user").string()},
         }) {
      ProgramResult r = RunProgram(step, "/");
      if (r.exit_code != 0) {
        why_not_ =
            "cannot set up two network namespaces: " + step[1] + " " + step[2] + ": " + r.err;
        return;
      }
    }
    fs::copy_file(keys_ / "user.pub", keys_ / "authorized_keys");
    fs::create_directories("/run/sshd");
    testing::WriteFile(keys_ / "sshd_config",
                       "Port 2222\nListenAddress 10.97.0.1\nHostKey " + (keys_ / "host").string() +
                           "\nAuthorizedKeysFile " + (keys_ / "authorized_keys").string() +
                           "\nPermitRootLogin prohibit-password\nPasswordAuthentication no\n"
                           "UsePAM no\nStrictModes no\nSubsystem sftp internal-sftp\nPidFile " +
                           (keys_ / "sshd.pid").string() + "\n");
    ProgramResult r =
        RunProgram({ip_, "netns", "exec", first_, sshd, "-f", (keys_ / "sshd_config").string(),
                    "-E", (keys_ / "sshd.log").string()},
                   "/");
    if (r.exit_code != 0 || !WaitUntil([&] {
          return fs::exists(keys_ / "sshd.log") &&
                 testing::ReadFile(keys_ / "sshd.log").find("Server listening") !=
                     std::string::npos;
        })) {
      why_not_ = "the SSH server did not start: " + r.err;
    }
  }
  ~TwoMachines() {
    if (fs::exists(keys_ / "sshd.pid")) {
      const pid_t sshd = std::atoi(testing::ReadFile(keys_ / "sshd.pid").c_str());
      if (sshd > 0) ::kill(sshd, SIGTERM);
    }
    if (ip_.empty()) return;
    for (const std::string& ns : {first_, second_}) RunProgram({ip_, "netns", "del", ns}, "/");
  }
  TwoMachines(const TwoMachines&) = delete;
  TwoMachines& operator=(const TwoMachines&) = delete;

  const std::string& why_not() const { return why_not_; }
  // `argv` in the first namespace, in the background.
  std::vector<std::string> OnFirst(std::vector<std::string> argv) const {
    argv.insert(argv.begin(), {ip_, "netns", "exec", first_});
    return argv;
  }
  // `command` run by sh in the second namespace, with the first one's
  // `shared` mounted over sshfs at `mount` meanwhile (a mount lives in the
  // namespace's shell only).
  ProgramResult OnSecondOverSshfs(const fs::path& shared, const fs::path& mount,
                                  const std::string& command) const {
    const std::string script =
        "'" + sshfs_ + "' -p 2222 -o IdentityFile='" + (keys_ / "user").string() +
        "',StrictHostKeyChecking=no,UserKnownHostsFile=/dev/null root@10.97.0.1:'" +
        shared.string() + "' '" + mount.string() + "' || exit 99\n" + command +
        "\nrc=$?\numount '" + mount.string() + "'\nexit $rc\n";
    return RunProgram({ip_, "netns", "exec", second_, "sh", "-c", script}, "/");
  }
  ProgramResult OnSecond(std::vector<std::string> argv) const {
    argv.insert(argv.begin(), {ip_, "netns", "exec", second_});
    return RunProgram(argv, "/");
  }

 private:
  TempDir keys_;
  std::string ip_;
  std::string sshfs_;
  std::string first_;
  std::string second_;
  std::string why_not_;
};

// The holder on the first "machine", the probe on the second: over sshfs
// every lock is granted (sshfs keeps locks on the machine that takes them)
// and the probe names the mount; the same directory reached without the
// network (both namespaces share this machine's disk) refuses every lock.
TEST(LockTest, BetweenTwoNetworkNamespacesOverSshfsEveryLockIsGranted) {
  TwoMachines machines;
  if (!machines.why_not().empty()) GTEST_SKIP() << machines.why_not();
  TempDir shared;
  TempDir mount;
  RunningProgram holder(machines.OnFirst({BuiltProgram("dizscout"), "--lock-test", shared.str()}),
                        "/");
  ASSERT_TRUE(WaitUntil([&] { return holder.Output().find("TO LET GO\n") != std::string::npos; }))
      << holder.Output();

  ProgramResult over_sshfs = machines.OnSecondOverSshfs(
      shared.path(), mount.path(),
      "'" + BuiltProgram("dizscout") + "' --lock-test '" + mount.str() + "' --probe");
  ASSERT_NE(over_sshfs.exit_code, 99) << "sshfs: " << over_sshfs.err;
  EXPECT_EQ(over_sshfs.exit_code, 4) << over_sshfs.out << over_sshfs.err;
  ExpectEveryLock(over_sshfs.out, "GRANTED: THIS LOCK DOES NOT REACH THIS MACHINE");
  EXPECT_NE(over_sshfs.out.find("LOCKS ON " + mount.str() +
                                " DO NOT REACH OTHER MACHINES (fuse.sshfs)\n"),
            std::string::npos)
      << over_sshfs.out;

  ProgramResult same_disk =
      machines.OnSecond({BuiltProgram("dizscout"), "--lock-test", shared.str(), "--probe"});
  EXPECT_EQ(same_disk.exit_code, 0) << same_disk.out << same_disk.err;
  ExpectEveryLock(same_disk.out, "REFUSED, AS IT MUST BE");

  holder.Signal(SIGTERM);
  EXPECT_EQ(holder.Wait(20).exit_code, 0);
  EXPECT_EQ(testing::ListTree(shared.path()), std::vector<std::string>{});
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
