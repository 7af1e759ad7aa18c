// Helpers for the rule-file tests: a rule file in a temporary directory, raw
// SQL on it as an SQLite tool would run it, and a second station in a real
// child process that keeps the file open (or a record held) until told to end.
#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "rules/rule_file.h"
#include "services/text/fixed_text.h"
#include "tests/testing/test_support.h"

namespace dz::testing {

// Runs `sql` on the database at `path` through its own connection, as an
// operator's SQLite tool would. Returns SQLite's message, empty on success.
inline std::string RawSql(const std::string& path, const std::string& sql) {
  sqlite3* db = nullptr;
  std::string msg;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) !=
      SQLITE_OK) {
    msg = sqlite3_errmsg(db);
  } else {
    char* e = nullptr;
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &e) != SQLITE_OK) msg = e ? e : "error";
    sqlite3_free(e);
  }
  sqlite3_close(db);
  return msg;
}

inline RuleRecord Rule(unsigned priority, std::string_view one, std::string_view two,
                       std::string_view listing = "", std::string_view dir = "") {
  RuleRecord r;
  r.priority = static_cast<std::uint8_t>(priority);
  r.word_one = Fit(one, RuleRecord::kWordWidth);
  r.word_two = Fit(two, RuleRecord::kWordWidth);
  r.dest_listing = Fit(listing, RuleRecord::kPathWidth);
  r.dest_directory = Fit(dir, RuleRecord::kPathWidth);
  return r;
}

// A second station's setup that opens the rule file at `path` and takes
// SQLite's write lock, holding it until the station ends (it answers 'y').
inline std::function<char()> TakeWriteLock(const std::string& path) {
  return [path] {
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    // Never closed: the child ends with _exit holding the write lock.
    return sqlite3_exec(db, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr) == SQLITE_OK ? 'y' : 'n';
  };
}

// A second station: a forked child that runs `setup` against its own objects
// and reports one byte (its answer) to the parent, then waits until Finish().
class SecondStation {
 public:
  // `setup` returns the byte the child reports (say 'y' when its open worked).
  explicit SecondStation(const std::function<char()>& setup) {
    if (pipe(to_child_) != 0 || pipe(from_child_) != 0) ADD_FAILURE() << "pipe failed";
    pid_ = fork();
    if (pid_ == 0) {
      close(to_child_[1]);
      close(from_child_[0]);
      char answer = setup();
      (void)!write(from_child_[1], &answer, 1);
      char go = 0;
      (void)!read(to_child_[0], &go, 1);
      _exit(0);
    }
    close(to_child_[0]);
    close(from_child_[1]);
    if (read(from_child_[0], &answer_, 1) != 1) answer_ = '?';
  }
  ~SecondStation() { Finish(); }
  SecondStation(const SecondStation&) = delete;
  SecondStation& operator=(const SecondStation&) = delete;

  char answer() const { return answer_; }

  // Lets the child end and waits for it; everything it held is released.
  void Finish() {
    if (pid_ <= 0) return;
    char go = 'x';
    (void)!write(to_child_[1], &go, 1);
    close(to_child_[1]);
    close(from_child_[0]);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  int to_child_[2] = {-1, -1};
  int from_child_[2] = {-1, -1};
  char answer_ = 0;
};

}  // namespace dz::testing
