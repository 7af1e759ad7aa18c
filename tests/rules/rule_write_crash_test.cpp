// A station killed (SIGKILL) while its rule form writes: a real child process
// adds, changes and deletes rules through the form without pause, and is
// killed at a different moment each round. The rule file must then open as
// usual, pass SQLite's integrity check and hold each rule either as it was
// or as it was written, never half of it.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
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

// Never returns: changes rule `changed` back and forth through the form, and
// adds and deletes a second rule, telling the parent once the first round
// is written.
[[noreturn]] void WriteForever(const std::string& path, std::uint32_t changed, int ready_fd) {
  auto backend = std::make_unique<ScriptedBackend>();
  ScriptedBackend& script = *backend;
  Forms forms(std::move(backend));
  RuleFile rules(path, "SMARTDIR");
  if (!rules.Open(RuleFile::kShared).ok()) _exit(2);
  for (long round = 0;; ++round) {
    // Change: the listing becomes A.LST or B.LST.
    if (!rules.Get(changed).ok()) _exit(3);
    for (KeyCode k : {key::kEnter, key::kEnter, key::kEnter}) script.Push(k);
    for (int i = 0; i < 40; ++i) script.Push(key::kBackspace);
    for (KeyCode k : Typed(round % 2 == 0 ? "A.LST" : "B.LST")) script.Push(k);
    script.Push(key::Alt('O'));
    forms.SetKeyCode(key::kEnter);
    RunRuleForm(forms, rules);
    // Add the extra rule, then delete it.
    script.Push(key::kDel);
    for (KeyCode k : Typed("9")) script.Push(k);
    script.Push(key::kEnter);
    for (KeyCode k : Typed("EXTRA")) script.Push(k);
    script.Push(key::Alt('O'));
    rules.ClearCurrent();
    forms.SetKeyCode(key::kIns);
    RunRuleForm(forms, rules);
    if (rules.RecordNumber() == 0) _exit(4);
    script.Push(key::Alt('O'));
    forms.SetKeyCode(key::kDel);
    RunRuleForm(forms, rules);
    if (script.keys_left() != 0) _exit(5);
    if (round == 0) (void)!write(ready_fd, "y", 1);
  }
}

// Journals made in the rule file's directory, as they appear.
class Watch {
 public:
  explicit Watch(const std::string& dir) : fd_(inotify_init1(IN_CLOEXEC)) {
    inotify_add_watch(fd_, dir.c_str(), IN_CREATE);
  }
  ~Watch() { close(fd_); }
  Watch(const Watch&) = delete;
  Watch& operator=(const Watch&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

// Waits until the `nth` journal of the rule file has been made, then `after`.
void KillInsideAWrite(int inotify_fd, int nth, std::chrono::microseconds after) {
  alignas(inotify_event) char buffer[4096];
  int seen = 0;
  while (seen < nth) {
    ssize_t n = read(inotify_fd, buffer, sizeof buffer);
    if (n <= 0) return;
    for (char* p = buffer; p < buffer + n;) {
      auto* e = reinterpret_cast<inotify_event*>(p);
      if (e->len > 0 && std::string(e->name) == "SMARTDIR-journal") ++seen;
      p += sizeof(inotify_event) + e->len;
    }
  }
  auto until = std::chrono::steady_clock::now() + after;
  while (std::chrono::steady_clock::now() < until) {
  }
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

  int journals_left = 0;
  constexpr int kRounds = 16;
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    pid_t pid = fork();
    if (pid == 0) {
      close(ready[0]);
      WriteForever(path, changed, ready[1]);
    }
    close(ready[1]);
    char got = 0;
    ASSERT_EQ(read(ready[0], &got, 1), 1) << "the writing station did not start";
    close(ready[0]);
    Watch inotify(dir.str());
    // Killed inside the change, the add or the delete in turn: once SQLite
    // has made its journal for it, and a little later each round.
    KillInsideAWrite(inotify.get(), round % 3 + 1, std::chrono::microseconds(400 * (round / 3)));
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
        << "the station ended by itself: " << status;
    if (std::filesystem::exists(path + "-journal")) ++journals_left;

    // The next station opens the file as start-up would, and reads it all.
    RuleFile rules(path, "SMARTDIR");
    ASSERT_TRUE(rules.Open(RuleFile::kShared).ok()) << rules.last().text();
    ASSERT_TRUE(rules.SetByKey().ok());
    std::vector<std::string> read;
    while (rules.Next().ok()) read.push_back(rules.record().Image());
    EXPECT_EQ(rules.last().code(), err::kFileNotFound) << "end of file: " << rules.last().text();
    const std::string a = Rule(5, "ARJ", "zip", "A.LST", "C:\\ARJ\\").Image();
    const std::string b = Rule(5, "ARJ", "zip", "B.LST", "C:\\ARJ\\").Image();
    const std::string extra = Rule(9, "EXTRA", "", "", "\\").Image();
    ASSERT_GE(read.size(), 1u);
    ASSERT_LE(read.size(), 2u);
    EXPECT_TRUE(read[0] == a || read[0] == b) << read[0];
    if (read.size() == 2) {
      EXPECT_EQ(read[1], extra);
    }
    ASSERT_TRUE(rules.Close().ok());

    auto check = testing::RunProgram({"/usr/bin/sqlite3", "-batch", path, "PRAGMA integrity_check"},
                                     dir.str());
    EXPECT_EQ(check.out, "ok\n") << check.err;
    // The extra rule a killed add may have left goes, for the next round.
    ASSERT_EQ(testing::RawSql(path, "DELETE FROM SMART WHERE WORD_ONE = 'EXTRA'"), "");
  }
  // A journal left behind (and rolled back by the next open) shows that the
  // kills landed inside writes.
  EXPECT_GT(journals_left, kRounds / 2) << "too few kills landed inside a write";
}

}  // namespace
}  // namespace dz
