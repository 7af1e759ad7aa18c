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
#include "bench/bench_uploads.h"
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
  dz::bench::MakeNoMatchRuleFile(dir / "SMARTDIR", 0);
  const auto plain = dz::bench::BestOf(5, {program}, dir.string(), [&] { Prepare(dir); });
  failures += plain.exit_code != 0;
  std::printf("%d uploads described from a capture file, best of 5\n", kUploads);
  std::printf("  rules off              %.3f s\n", plain.seconds);
  Settings(dir, true);
  double empty = 0;
  for (int rules : {0, 10, 100, 1000, 10000}) {
    dz::bench::MakeNoMatchRuleFile(dir / "SMARTDIR", rules);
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
      dz::bench::MakeNoMatchRuleFile(dir / "SMARTDIR", rules);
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
