// A station killed (SIGKILL) while its rule form writes: a real child process
// adds, changes and deletes rules through the form without pause, and is
// killed right after its n-th write to the rule file or its journal, for
// every n over two whole rounds of change, add and delete. The rule file must
// then open as usual, pass SQLite's integrity check and hold each rule either
// as it was or as it was written, never half of it.

#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "rules/rule_file.h"
#include "rules/rule_form.h"
#include "services/forms/backend.h"
#include "services/forms/forms.h"
#include "services/text/fixed_text.h"
#include "tests/rules/rule_screen_support.h"
#include "tests/rules/rule_test_support.h"

namespace dz {
namespace {

using testing::Rule;
using testing::Typed;

// SQLite's own file layer with every write counted; the station stops itself
// (SIGSTOP) right after the write it was told to stop at, so the parent kills
// it at that very point of the transaction, however fast or loaded the
// machine is. Only ever installed in the forked station.
struct CountedFile {
  sqlite3_file base;
  sqlite3_file* real;  // SQLite's own file, placed right after this one
};

sqlite3_vfs* real_vfs = nullptr;
long writes_done = 0;
long stop_after_write = 0;  // 0: never

sqlite3_file* Real(sqlite3_file* f) { return reinterpret_cast<CountedFile*>(f)->real; }

int CountedClose(sqlite3_file* f) { return Real(f)->pMethods->xClose(Real(f)); }
int CountedRead(sqlite3_file* f, void* b, int n, sqlite3_int64 at) {
  return Real(f)->pMethods->xRead(Real(f), b, n, at);
}
int CountedWrite(sqlite3_file* f, const void* b, int n, sqlite3_int64 at) {
  const int rc = Real(f)->pMethods->xWrite(Real(f), b, n, at);
  if (++writes_done == stop_after_write) raise(SIGSTOP);
  return rc;
}
int CountedTruncate(sqlite3_file* f, sqlite3_int64 size) {
  return Real(f)->pMethods->xTruncate(Real(f), size);
}
int CountedSync(sqlite3_file* f, int flags) { return Real(f)->pMethods->xSync(Real(f), flags); }
int CountedFileSize(sqlite3_file* f, sqlite3_int64* size) {
  return Real(f)->pMethods->xFileSize(Real(f), size);
}
int CountedLock(sqlite3_file* f, int level) { return Real(f)->pMethods->xLock(Real(f), level); }
int CountedUnlock(sqlite3_file* f, int level) { return Real(f)->pMethods->xUnlock(Real(f), level); }
int CountedCheckReservedLock(sqlite3_file* f, int* out) {
  return Real(f)->pMethods->xCheckReservedLock(Real(f), out);
}
int CountedFileControl(sqlite3_file* f, int op, void* arg) {
  return Real(f)->pMethods->xFileControl(Real(f), op, arg);
}
int CountedSectorSize(sqlite3_file* f) { return Real(f)->pMethods->xSectorSize(Real(f)); }
int CountedDeviceCharacteristics(sqlite3_file* f) {
  return Real(f)->pMethods->xDeviceCharacteristics(Real(f));
}

// Version 1: a rollback journal needs neither shared memory nor mapping.
const sqlite3_io_methods kCountedMethods = {
    .iVersion = 1,
    .xClose = CountedClose,
    .xRead = CountedRead,
    .xWrite = CountedWrite,
    .xTruncate = CountedTruncate,
    .xSync = CountedSync,
    .xFileSize = CountedFileSize,
    .xLock = CountedLock,
    .xUnlock = CountedUnlock,
    .xCheckReservedLock = CountedCheckReservedLock,
    .xFileControl = CountedFileControl,
    .xSectorSize = CountedSectorSize,
    .xDeviceCharacteristics = CountedDeviceCharacteristics,
    .xShmMap = nullptr,
    .xShmLock = nullptr,
    .xShmBarrier = nullptr,
    .xShmUnmap = nullptr,
    .xFetch = nullptr,
    .xUnfetch = nullptr,
};

int CountedOpen(sqlite3_vfs*, const char* name, sqlite3_file* f, int flags, int* out_flags) {
  auto* counted = reinterpret_cast<CountedFile*>(f);
  counted->base.pMethods = nullptr;
  counted->real = reinterpret_cast<sqlite3_file*>(counted + 1);
  const int rc = real_vfs->xOpen(real_vfs, name, counted->real, flags, out_flags);
  if (counted->real->pMethods != nullptr) counted->base.pMethods = &kCountedMethods;
  return rc;
}

void CountWrites(long stop_after) {
  static sqlite3_vfs counted;
  real_vfs = sqlite3_vfs_find(nullptr);
  counted = *real_vfs;
  counted.zName = "counted";
  counted.szOsFile = static_cast<int>(sizeof(CountedFile)) + real_vfs->szOsFile;
  counted.xOpen = CountedOpen;
  stop_after_write = stop_after;
  sqlite3_vfs_register(&counted, /*makeDflt=*/1);
}

// One round: changes rule `changed` through the form (its listing becomes
// A.LST or B.LST), then adds a second rule and deletes it. False when the
// form did not do all of it.
bool WriteOneRound(ScriptedBackend& script, Forms& forms, RuleFile& rules, std::uint32_t changed,
                   long round) {
  if (!rules.Get(changed).ok()) return false;
  for (KeyCode k : {key::kEnter, key::kEnter, key::kEnter}) script.Push(k);
  for (int i = 0; i < 40; ++i) script.Push(key::kBackspace);
  for (KeyCode k : Typed(round % 2 == 0 ? "A.LST" : "B.LST")) script.Push(k);
  script.Push(key::Alt('O'));
  forms.SetKeyCode(key::kEnter);
  RunRuleForm(forms, rules);
  script.Push(key::kDel);
  for (KeyCode k : Typed("9")) script.Push(k);
  script.Push(key::kEnter);
  for (KeyCode k : Typed("EXTRA")) script.Push(k);
  script.Push(key::Alt('O'));
  rules.ClearCurrent();
  forms.SetKeyCode(key::kIns);
  RunRuleForm(forms, rules);
  if (rules.RecordNumber() == 0) return false;
  script.Push(key::Alt('O'));
  forms.SetKeyCode(key::kDel);
  RunRuleForm(forms, rules);
  return script.keys_left() == 0;
}

// The writing station, in a forked child. With `stop_after` 0 it writes one
// round, sends the parent how many writes that took, and ends; otherwise it
// writes round after round, beginning with the other listing so that every
// change changes the rule, and stops itself after write number `stop_after`.
[[noreturn]] void Station(const std::string& path, std::uint32_t changed, long stop_after,
                          int report_fd) {
  CountWrites(stop_after);
  auto backend = std::make_unique<ScriptedBackend>();
  ScriptedBackend& script = *backend;
  Forms forms(std::move(backend));
  RuleFile rules(path, "SMARTDIR");
  if (!rules.Open(RuleFile::kShared).ok()) _exit(2);
  const long before = writes_done;
  for (long round = stop_after == 0 ? 0 : 1;; ++round) {
    if (!WriteOneRound(script, forms, rules, changed, round)) _exit(3);
    if (stop_after == 0) {
      const long per_round = writes_done - before;
      _exit(write(report_fd, &per_round, sizeof per_round) == sizeof per_round ? 0 : 4);
    }
  }
}

// Forks the station; returns its process id.
pid_t StartStation(const std::string& path, std::uint32_t changed, long stop_after, int report_fd) {
  const pid_t pid = fork();
  if (pid == 0) Station(path, changed, stop_after, report_fd);
  return pid;
}

TEST(RuleWriteCrash, KilledStationLeavesAnIntactFileWithTheOldOrTheNewRule) {
  testing::TempDir dir;
  const std::string path = (dir / "SMARTDIR").string();
  std::uint32_t changed = 0;
  {
    RuleFile rules(path, "SMARTDIR");
    ASSERT_TRUE(rules.Create().ok());
    ASSERT_TRUE(rules.Open(RuleFile::kShared).ok());
    rules.record() = Rule(5, "ARJ", "zip", "START.LST", "C:\\ARJ\\");
    ASSERT_TRUE(rules.Add().ok());
    changed = rules.RecordNumber();
  }

  // How many writes one round of change, add and delete takes.
  long per_round = 0;
  {
    int report[2];
    ASSERT_EQ(pipe(report), 0);
    const pid_t pid = StartStation(path, changed, 0, report[1]);
    close(report[1]);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    ASSERT_EQ(read(report[0], &per_round, sizeof per_round), sizeof per_round);
    close(report[0]);
  }
  ASSERT_GE(per_round, 3) << "a change, an add and a delete each write";

  const std::string a = Rule(5, "ARJ", "zip", "A.LST", "C:\\ARJ\\").Image();
  const std::string b = Rule(5, "ARJ", "zip", "B.LST", "C:\\ARJ\\").Image();
  const std::string extra = Rule(9, "EXTRA", "", "", "\\").Image();
  // Every write of the second round too, when the first round's rules are
  // already there to be changed.
  for (long n = 1; n <= 2 * per_round; ++n) {
    SCOPED_TRACE("killed after write " + std::to_string(n) + " of " + std::to_string(per_round) +
                 " a round");
    const pid_t pid = StartStation(path, changed, n, -1);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, WUNTRACED), pid);
    ASSERT_TRUE(WIFSTOPPED(status)) << "the station ended by itself: " << status;
    kill(pid, SIGKILL);
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
    // Every write lies inside a transaction, so its journal is left behind.
    EXPECT_TRUE(std::filesystem::exists(path + "-journal"));

    // The next station opens the file as start-up would, and reads it all.
    RuleFile rules(path, "SMARTDIR");
    ASSERT_TRUE(rules.Open(RuleFile::kShared).ok()) << rules.last().text();
    ASSERT_TRUE(rules.SetByKey().ok());
    std::vector<std::string> read;
    while (rules.Next().ok()) read.push_back(rules.record().Image());
    EXPECT_EQ(rules.last().code(), err::kFileNotFound) << "end of file: " << rules.last().text();
    ASSERT_GE(read.size(), 1u);
    ASSERT_LE(read.size(), 2u);
    EXPECT_TRUE(read[0] == a || read[0] == b) << read[0];
    if (read.size() == 2) {
      EXPECT_EQ(read[1], extra);
    }
    rules.Close();

    auto check = testing::RunProgram({"/usr/bin/sqlite3", "-batch", path, "PRAGMA integrity_check"},
                                     dir.str());
    EXPECT_EQ(check.out, "ok\n") << check.err;
    // The extra rule a killed add may have left goes, for the next round.
    ASSERT_EQ(testing::RawSql(path, "DELETE FROM SMART WHERE WORD_ONE = 'EXTRA'"), "");
    if (HasFailure()) break;
  }
}

}  // namespace
}  // namespace dz
