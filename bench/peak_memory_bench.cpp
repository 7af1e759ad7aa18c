// Peak memory of whole batch runs over search directories of 1,000 to
// 200,000 uploads (small plain files, so every one goes through the whole
// run and gets a not-found entry), and what each upload adds above the
// smallest run, without a capture file and with one that names a single
// upload. Usage: peak_memory_bench [largest count].
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "bench/bench_support.h"

namespace {

namespace fs = std::filesystem;

// Adds uploads up to `count` (named in order, so a larger set holds a smaller one).
void FillTo(const fs::path& up, int& have, int count) {
  char name[16];
  for (; have < count; ++have) {
    std::snprintf(name, sizeof name, "U%07d.TXT", have);
    int fd = ::open((up / name).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0 || ::write(fd, "upload\n", 7) != 7) std::exit(1);
    ::close(fd);
  }
}

}  // namespace

int main(int argc, char** argv) {
  const int largest = argc > 1 ? std::atoi(argv[1]) : 200000;
  const std::string program = dz::bench::ProgramBeside(argv[0], "dizscout");
  const fs::path dir = dz::bench::ScratchDir();
  fs::create_directory(dir / "UP");
  // A capture file naming one upload: the capture search then indexes them all.
  std::ofstream(dir / "CAPTURE.TXT", std::ios::binary)
      << "U0000001.TXT      7  03-14-93  A captured description\r\n";
  auto settings = [&](bool capture) {
    std::ofstream(dir / "DIZSCOUT.INI")
        << "D=" << (dir / "UP").string() << "\r\nI=" << (capture ? "CAPTURE.TXT" : "NONE.TXT")
        << "\r\nE=" << (dir / "FILES.DIR").string() << "\r\n";
  };
  std::printf("Peak memory of batch runs (best of 2; no listing at the start)\n");
  int have = 0;
  long base_kib[2] = {0, 0};
  int base_count = 0;
  bool ok = true;
  for (int count : {1000, 10000, 50000, 100000, 200000}) {
    if (count > largest) break;
    FillTo(dir / "UP", have, count);
    if (base_count == 0) base_count = count;
    for (bool capture : {false, true}) {
      settings(capture);
      const auto m =
          dz::bench::BestOf(2, {program}, dir.string(), [&] { fs::remove(dir / "FILES.DIR"); });
      ok = ok && m.exit_code == 0;
      if (count == base_count) base_kib[capture] = m.peak_kib;
      std::printf("  %6d uploads, %-17s %.2f s, peak %7ld KiB (%5.1f MiB)", count,
                  capture ? "a capture file:" : "no capture file:", m.seconds, m.peak_kib,
                  m.peak_kib / 1024.0);
      if (count > base_count)
        std::printf(", %.0f bytes per upload above %d",
                    (m.peak_kib - base_kib[capture]) * 1024.0 / (count - base_count), base_count);
      std::printf("\n");
    }
  }
  fs::remove_all(dir);
  return ok ? 0 : 1;
}
