// Reading a rule file of 10,000 rules into the rule browse: the time until
// the first page of the list is on the screen, the time until the filling
// ends (the browse waits for the operator), and the peak memory of the
// process. Each run is a fresh child process on the same file; the screen
// goes to a backend that only notes when it was shown, so the figures are
// the browse's and the rule file's own.

#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <random>
#include <string>

#include "bench/bench_support.h"
#include "rules/rule_browse.h"
#include "rules/rule_file.h"
#include "services/forms/backend.h"
#include "services/forms/forms.h"
#include "services/text/fixed_text.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kRules = 10000;
constexpr int kRuns = 3;

// Notes the first screen whose last list row (screen row 20) shows a rule,
// and the first wait for a key; then presses Exit.
class TimingBackend : public dz::Backend {
 public:
  explicit TimingBackend(Clock::time_point start) : start_(start) {}
  bool headless() const override { return false; }
  void Present(const dz::Screen& screen) override {
    ++presents_;
    if (first_page_ < 0 && !dz::IsBlank(screen.RowText(20).substr(3, 74))) first_page_ = Since();
  }
  dz::Event WaitEvent() override {
    if (filled_ < 0) filled_ = Since();
    return dz::Event{dz::key::Alt('X'), 0, 0};
  }
  bool EventWaiting() override { return false; }
  void PrintLine(std::string_view) override {}
  void PrintError(std::string_view) override {}

  double first_page_ = -1;
  double filled_ = -1;
  long presents_ = 0;

 private:
  double Since() const { return dz::bench::Seconds(start_); }
  Clock::time_point start_;
};

// 10,000 rules of mixed-case words in random order, in one transaction.
void MakeRuleFile(const std::string& path) {
  dz::RuleFile file(path, path);
  if (!file.Create().ok()) std::exit(1);
  sqlite3* db = nullptr;
  sqlite3_open(path.c_str(), &db);
  sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(db, "INSERT INTO SMART VALUES (?1, ?2, ?3, ?4, ?5)", -1, &st, nullptr);
  std::mt19937 rng(11);
  const char* letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
  auto word = [&](int n) {
    std::string w;
    for (int i = 0; i < n; ++i) w += letters[rng() % 52];
    return w;
  };
  for (int i = 0; i < kRules; ++i) {
    std::string one = word(3 + static_cast<int>(rng() % 12));
    std::string two = rng() % 3 == 0 ? "" : word(3 + static_cast<int>(rng() % 12));
    std::string listing = "C:\\LISTS\\" + word(8) + ".LST";
    std::string dir = "C:\\FILES\\" + word(8) + "\\";
    sqlite3_bind_int(st, 1, static_cast<int>(rng() % 256));
    sqlite3_bind_text(st, 2, one.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(st, 3, two.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(st, 4, listing.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(st, 5, dir.c_str(), -1, SQLITE_TRANSIENT);
    if (sqlite3_step(st) != SQLITE_DONE) std::exit(1);
    sqlite3_reset(st);
  }
  sqlite3_finalize(st);
  sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  sqlite3_close(db);
}

struct Run {
  double first_page = 0;
  double filled = 0;
  long presents = 0;
  long start_kib = 0;  // resident before the browse began
  long peak_kib = 0;
};

Run OneRun(const std::string& path) {
  int fds[2];
  if (pipe(fds) != 0) std::exit(1);
  pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    rusage before{};
    getrusage(RUSAGE_SELF, &before);
    Run r;
    r.start_kib = before.ru_maxrss;
    {
      auto start = Clock::now();
      auto backend = std::make_unique<TimingBackend>(start);
      TimingBackend& timing = *backend;
      dz::Forms forms(std::move(backend));
      dz::RuleFile rules(path, path);
      dz::RunRuleBrowse(forms, rules);
      r.first_page = timing.first_page_;
      r.filled = timing.filled_;
      r.presents = timing.presents_;
    }
    (void)!write(fds[1], &r, sizeof r);
    _exit(0);
  }
  close(fds[1]);
  Run r;
  if (read(fds[0], &r, sizeof r) != static_cast<ssize_t>(sizeof r)) std::exit(1);
  close(fds[0]);
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  r.peak_kib = usage.ru_maxrss;
  return r;
}

}  // namespace

int main() {
  const std::filesystem::path dir = dz::bench::ScratchDir();
  const std::string path = (dir / "SMARTDIR").string();
  MakeRuleFile(path);

  Run best;
  for (int i = 0; i < kRuns; ++i) {
    Run r = OneRun(path);
    if (r.first_page < 0 || r.filled < 0) {
      std::printf("the browse never showed a full first page or never waited\n");
      return 1;
    }
    dz::bench::KeepFastest(best, r, i == 0, &Run::filled);
  }
  std::filesystem::remove_all(dir);

  std::printf("rule browse, %d rules (best of %d runs)\n", kRules, kRuns);
  std::printf("  first page shown after   %8.4f s\n", best.first_page);
  std::printf("  filling ended after      %8.4f s\n", best.filled);
  std::printf("  screens presented        %8ld\n", best.presents);
  std::printf("  peak memory              %8ld KiB (%ld KiB before the browse)\n", best.peak_kib,
              best.start_kib);
  if (best.first_page >= best.filled) {
    std::printf("the first page did not appear before the filling ended\n");
    return 1;
  }
  return 0;
}
