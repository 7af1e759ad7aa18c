// A batch run over 10,000 plain uploads against an export listing that
// already holds 100,000 entries (half of them naming uploads of this run),
// measuring the whole run's wall time and peak memory.
#include <cstdio>
#include <fstream>
#include <string>

#include "bench/bench_support.h"

int main(int, char** argv) {
  namespace fs = std::filesystem;
  const fs::path dir = dz::bench::ScratchDir();
  fs::create_directory(dir / "UP");
  constexpr int kUploads = 10000;
  constexpr int kListed = 100000;
  for (int i = 0; i < kUploads; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "F%07d.TXT", i);
    std::ofstream(dir / "UP" / name) << "upload " << i << "\n";
  }
  {
    std::ofstream listing(dir / "FILES.DIR", std::ios::binary);
    for (int i = 0; i < kListed; ++i) {
      // Every other upload is listed already; the rest of the listing names
      // files long gone from the directory.
      char line[128];
      int n = i < kUploads ? i * 2 : i * 2 + 7;
      std::snprintf(line, sizeof line,
                    "F%07d.TXT        1234  01-02-94  An upload described long ago\r\n"
                    "                               | with a second line\r\n",
                    n);
      listing << line;
    }
  }
  std::ofstream(dir / "DIZSCOUT.INI")
      << "D=" << (dir / "UP").string() << "\r\nI=NONE.TXT\r\nE=" << (dir / "FILES.DIR").string()
      << "\r\n";

  auto m = dz::bench::RunMeasured({dz::bench::ProgramBeside(argv[0], "dizscout")}, dir.string());
  std::printf("finder run: %d uploads, listing of %d entries: %.3f s wall, peak %ld KiB, exit %d\n",
              kUploads, kListed, m.seconds, m.peak_kib, m.exit_code);
  fs::remove_all(dir);
  return m.exit_code == 0 ? 0 : 1;
}
