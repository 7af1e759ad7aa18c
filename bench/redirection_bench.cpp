// Whole batch runs over 10,000 uploads described from a captured listing,
// each tried against the rules of a rule file that holds 0, 10, 100, 1,000
// or 10,000 rules whose words no description holds (so every rule is tried
// for every upload). Prints each run's wall time, what the rules add per
// upload against the run with smart redirection off and against the run
// with an empty rule file, and, when strace is on the path, the system calls
// a run makes per upload with and without the rules.
#include <sqlite3.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "rules/rule_file.h"
#include "services/command/helper_process.h"

namespace {

namespace fs = std::filesystem;

constexpr int kUploads = 10000;

std::string UploadName(int i) {
  char name[16];
  std::snprintf(name, sizeof name, "F%07d.ZIP", i);
  return name;
}

void WriteCapture(const fs::path& path) {
  std::ofstream out(path, std::ios::binary);
  for (int i = 0; i < kUploads; ++i) {
    char line[200];
    std::snprintf(line, sizeof line,
                  "%-12s    %5d  03-14-93  A captured description of upload %d\r\n"
                  "                               | with a second line\r\n",
                  UploadName(i).c_str(), 1000 + i, i);
    out << line;
  }
}

// A rule file of `rules` rules that match nothing, made in one transaction.
void MakeRuleFile(const fs::path& path, int rules) {
  fs::remove(path);
  dz::RuleFile file(path.string(), path.string());
  if (!file.Create().ok()) std::exit(1);
  sqlite3* db = nullptr;
  sqlite3_open(path.c_str(), &db);
  sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(db, "INSERT INTO SMART VALUES (?1, ?2, ?3, 'C:\\X.DIR', 'C:\\X\\')", -1, &st,
                     nullptr);
  for (int i = 0; i < rules; ++i) {
    const std::string one = "NOWORD" + std::to_string(i);
    const std::string two = i % 3 == 0 ? "" : "OTHER" + std::to_string(i);
    sqlite3_bind_int(st, 1, i % 256);
    sqlite3_bind_text(st, 2, one.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(st, 3, two.c_str(), -1, SQLITE_TRANSIENT);
    if (sqlite3_step(st) != SQLITE_DONE) std::exit(1);
    sqlite3_reset(st);
  }
  sqlite3_finalize(st);
  sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  sqlite3_close(db);
}

void Prepare(const fs::path& dir) {
  fs::remove_all(dir / "UP");
  fs::remove(dir / "FILES.DIR");
  fs::create_directory(dir / "UP");
  for (int i = 0; i < kUploads; ++i) std::ofstream(dir / "UP" / UploadName(i)) << "upload\n";
}

void Settings(const fs::path& dir, bool smart) {
  std::ofstream(dir / "DIZSCOUT.INI")
      << "D=" << (dir / "UP").string() << "\r\nI=" << (dir / "CAPTURE.TXT").string()
      << "\r\nE=" << (dir / "FILES.DIR").string() << "\r\nNODIZ=YES\r\nS=" << (smart ? "Y" : "N")
      << "\r\n";
}

}  // namespace

int main(int, char** argv) {
  const fs::path dir = dz::bench::ScratchDir();
  WriteCapture(dir / "CAPTURE.TXT");
  const std::string program = dz::bench::ProgramBeside(argv[0], "dizscout");

  int failures = 0;
  Settings(dir, false);
  MakeRuleFile(dir / "SMARTDIR", 0);
  const auto plain = dz::bench::BestOf(5, {program}, dir.string(), [&] { Prepare(dir); });
  failures += plain.exit_code != 0;
  std::printf("%d uploads described from a capture file, best of 5\n", kUploads);
  std::printf("  rules off              %.3f s\n", plain.seconds);
  Settings(dir, true);
  double empty = 0;
  for (int rules : {0, 10, 100, 1000, 10000}) {
    MakeRuleFile(dir / "SMARTDIR", rules);
    const auto m = dz::bench::BestOf(5, {program}, dir.string(), [&] { Prepare(dir); });
    failures += m.exit_code != 0;
    if (rules == 0) empty = m.seconds;
    const double per_upload = (m.seconds - plain.seconds) / kUploads;
    std::printf("  %5d rules            %.3f s: %7.1f us per upload (%5.1f over no rules)", rules,
                m.seconds, per_upload * 1e6, (m.seconds - empty) / kUploads * 1e6);
    std::printf(", peak %ld KiB\n", m.peak_kib);
  }
  const std::string strace = dz::FindOnPath("strace");
  if (!strace.empty()) {
    std::printf("  system calls per upload (strace -f -c):\n");
    for (int rules : {0, 10000}) {
      MakeRuleFile(dir / "SMARTDIR", rules);
      Prepare(dir);
      const fs::path counts = dir / "STRACE.TXT";
      dz::bench::RunMeasured({strace, "-f", "-c", "-o", counts.string(), program}, dir.string());
      std::printf("    %5d rules: %.2f\n", rules,
                  static_cast<double>(dz::bench::StraceTotal(counts)) / kUploads);
    }
  }
  fs::remove_all(dir);
  return failures == 0 ? 0 : 1;
}
