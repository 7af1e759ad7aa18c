// Whole batch runs whose uploads all go straight to the capture search
// (NODIZ=YES), over a captured listing of a million lines: entries with three
// continuation lines each. Prints each run's wall time and peak memory beside
// the time of `wc -l` over the same capture file, for SKIPEXT off and on:
//   5,000 uploads of which 3,000 are named in the capture file;
//   50 named uploads alone, and the same 50 among 4,950 that no line names.
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "bench/bench_support.h"

namespace {

namespace fs = std::filesystem;

constexpr int kCaptureEntries = 250000;  // 4 lines each
constexpr int kStride = kCaptureEntries / 3000;

std::string CapturedName(int i) {
  char name[16];
  std::snprintf(name, sizeof name, "F%07d.ZIP", i);
  return name;
}

std::string UnnamedUpload(int i) {
  char name[16];
  std::snprintf(name, sizeof name, "N%07d.ZIP", i);
  return name;
}

void WriteCapture(const fs::path& path) {
  std::ofstream out(path, std::ios::binary);
  for (int i = 0; i < kCaptureEntries; ++i) {
    char line[400];
    std::snprintf(line, sizeof line,
                  "%-12s    %5d  03-14-93  A captured description of upload %d\r\n"
                  "                               | that goes on for a second line\r\n"
                  "                               | and a third, as listings do\r\n"
                  "                                 and a fourth without its bar\r\n",
                  CapturedName(i).c_str(), 1000 + i % 50000, i);
    out << line;
  }
}

// A fresh upload directory holding `names`, and no listing yet.
void Prepare(const fs::path& dir, const std::vector<std::string>& names) {
  fs::remove_all(dir / "UP");
  fs::remove(dir / "FILES.DIR");
  fs::create_directory(dir / "UP");
  for (const auto& n : names) std::ofstream(dir / "UP" / n) << "upload\n";
}

void Settings(const fs::path& dir, bool skip_ext) {
  std::ofstream(dir / "DIZSCOUT.INI")
      << "D=" << (dir / "UP").string() << "\r\nI=" << (dir / "CAPTURE.TXT").string()
      << "\r\nE=" << (dir / "FILES.DIR").string()
      << "\r\nNODIZ=YES\r\nSKIPEXT=" << (skip_ext ? "Y" : "N") << "\r\n";
}

}  // namespace

int main(int, char** argv) {
  const fs::path dir = dz::bench::ScratchDir();
  WriteCapture(dir / "CAPTURE.TXT");
  const std::string program = dz::bench::ProgramBeside(argv[0], "dizscout");

  // Each figure is the best of nine runs (five for wc), the capture file in the page cache.
  const auto wc = dz::bench::BestOf(5, {"/usr/bin/wc", "-l", (dir / "CAPTURE.TXT").string()},
                                    dir.string(), [] {});
  std::printf("wc -l over %d lines: %.3f s\n", kCaptureEntries * 4, wc.seconds);

  std::vector<std::string> named_3000, named_50, with_unnamed_5000, with_unnamed_4950;
  for (int i = 0; i < 3000; ++i) named_3000.push_back(CapturedName(i * kStride));
  for (int i = 0; i < 50; ++i) named_50.push_back(CapturedName(i * kStride * 60));
  with_unnamed_5000 = named_3000;
  for (int i = 0; i < 2000; ++i) with_unnamed_5000.push_back(UnnamedUpload(i));
  with_unnamed_4950 = named_50;
  for (int i = 0; i < 4950; ++i) with_unnamed_4950.push_back(UnnamedUpload(i));

  struct Scenario {
    const char* what;
    const std::vector<std::string>* uploads;
  };
  const Scenario scenarios[] = {
      {"5000 uploads, 3000 named", &with_unnamed_5000},
      {"50 named uploads alone", &named_50},
      {"50 named among 4950 unnamed", &with_unnamed_4950},
  };
  int failures = 0;
  for (bool skip_ext : {false, true}) {
    double alone = 0;
    for (const auto& s : scenarios) {
      Settings(dir, skip_ext);
      const auto m =
          dz::bench::BestOf(9, {program}, dir.string(), [&] { Prepare(dir, *s.uploads); });
      if (m.exit_code != 0) ++failures;
      if (s.uploads == &named_50) alone = m.seconds;
      std::printf("SKIPEXT %-3s %-28s %.3f s wall (%.1f x wc), peak %ld KiB, exit %d",
                  skip_ext ? "on" : "off", s.what, m.seconds, m.seconds / wc.seconds, m.peak_kib,
                  m.exit_code);
      if (s.uploads == &with_unnamed_4950 && alone > 0)
        std::printf(", %.2f x the 50 alone", m.seconds / alone);
      std::printf("\n");
    }
  }
  fs::remove_all(dir);
  return failures == 0 ? 0 : 1;
}
