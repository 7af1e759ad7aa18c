// Helpers for the tests of the rule browse and the rule form on the scripted
// backend: a backend that can hold its keys back until the program waits for
// one (so a list is filled before the operator "types"), that runs a step of
// the test (another station's work) just before a given key is taken, and
// that keeps every screen it was shown; and a rule file in a temporary
// directory.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "rules/rule_file.h"
#include "services/forms/backend.h"
#include "services/forms/forms.h"
#include "services/text/fixed_text.h"
#include "tests/rules/rule_test_support.h"
#include "tests/testing/test_support.h"

namespace dz::testing {

using Grid = std::vector<std::string>;

class PacedBackend : public ScriptedBackend {
 public:
  // `typed_ahead`: the queued keys count as waiting while the program is
  // busy; otherwise each arrives only when the program waits for a key.
  explicit PacedBackend(bool typed_ahead = false) : typed_ahead_(typed_ahead) {}

  // `step` runs just before the next key pushed from now on is taken.
  void Then(std::function<void()> step) { steps_[taken_ + keys_left()] = std::move(step); }
  void Keys(const std::vector<KeyCode>& keys) {
    for (KeyCode k : keys) Push(k);
  }
  // Every screen presented, in order.
  const std::vector<Grid>& presented() const { return presented_; }
  void RecordPresents(bool on) { record_ = on; }

  bool EventWaiting() override { return typed_ahead_ && ScriptedBackend::EventWaiting(); }
  Event WaitEvent() override {
    auto it = steps_.find(taken_);
    if (it != steps_.end()) {
      auto step = std::move(it->second);
      steps_.erase(it);
      step();
    }
    ++taken_;
    return ScriptedBackend::WaitEvent();
  }
  void Present(const Screen& screen) override {
    ScriptedBackend::Present(screen);
    if (record_) presented_.push_back(rows());
  }

 private:
  bool typed_ahead_;
  bool record_ = false;
  std::size_t taken_ = 0;
  std::map<std::size_t, std::function<void()>> steps_;
  std::vector<Grid> presented_;
};

struct RuleScreenSession {
  explicit RuleScreenSession(bool typed_ahead = false) {
    auto b = std::make_unique<PacedBackend>(typed_ahead);
    backend = b.get();
    forms = std::make_unique<Forms>(std::move(b));
  }
  PacedBackend* backend;
  std::unique_ptr<Forms> forms;
};

// A new, open rule file SMARTDIR in its own temporary directory.
class RuleFileFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    file_.SetName(Path(), "C:\\BBS\\SMARTDIR");
    ASSERT_TRUE(file_.Create().ok()) << file_.last().text();
    ASSERT_TRUE(file_.Open(RuleFile::kShared).ok()) << file_.last().text();
  }

  std::string Path() const { return (dir_ / "SMARTDIR").string(); }

  std::uint32_t Add(const RuleRecord& r) {
    file_.record() = r;
    Status s = file_.Add();
    EXPECT_TRUE(s.ok()) << s.code() << " " << s.text();
    return file_.RecordNumber();
  }

  // What an SQLite tool sees: "P|WORD_ONE|WORD_TWO|LISTING|DIRECTORY" per
  // rule, in record-number order.
  std::vector<std::string> Stored() {
    auto r = RunProgram({"/usr/bin/sqlite3", "-batch", Path(),
                         "SELECT PRIORITY, WORD_ONE, WORD_TWO, DEST_LISTING, DEST_DIRECTORY "
                         "FROM SMART ORDER BY rowid"},
                        dir_.str());
    EXPECT_EQ(r.exit_code, 0) << r.err;
    std::vector<std::string> rows;
    std::size_t start = 0;
    while (start < r.out.size()) {
      std::size_t nl = r.out.find('\n', start);
      if (nl == std::string::npos) nl = r.out.size();
      rows.push_back(r.out.substr(start, nl - start));
      start = nl + 1;
    }
    return rows;
  }

  TempDir dir_;
  RuleFile file_;
};

// Each byte of `text` as a key.
inline std::vector<KeyCode> Typed(std::string_view text) {
  std::vector<KeyCode> keys;
  for (char c : text) keys.push_back(key::Char(static_cast<unsigned char>(c)));
  return keys;
}

// The 45-character lines of the message box on a screen (rows 11 to 13 from
// column 18), or blanks where no box is shown.
inline std::vector<std::string> BoxLines(const Grid& screen) {
  return {screen[10].substr(17, 45), screen[11].substr(17, 45), screen[12].substr(17, 45)};
}

inline bool ShowsBox(const Grid& screen) {
  return screen[8].substr(13, 53) == "\xDB" + std::string(51, '\xDF') + "\xDB" &&
         screen[14].substr(36, 7) == "  Ok  |";
}

}  // namespace dz::testing
