// Batch runs over 10,000 uploads (the floor benchmark's mix) side by side
// with the floor program (floor_bench --floor: the work no run can do
// without, on one thread), with the program's reading threads as they come
// and with READERS=1, in turns. Warm: the uploads in the page cache, the
// fastest of several rounds. Cold, when run as root: the page cache, with
// the directory's entries and inodes, dropped before every run, as a board
// event finds uploads that arrived hours ago. Arguments: uploads, warm
// rounds, cold rounds. Last, the stats each makes per upload, when strace is
// there to count them.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_support.h"
#include "bench/bench_uploads.h"
#include "services/command/helper_process.h"

namespace {

namespace fs = std::filesystem;

bool DropCaches() {
  ::sync();
  std::ofstream drop("/proc/sys/vm/drop_caches");
  drop << "3\n";
  drop.flush();
  return static_cast<bool>(drop);
}

struct Round {
  dz::bench::Measured floor, program, one_thread;
};

void Say(const char* what, const Round& r) {
  std::printf(
      "  %s: floor %.3f s, dizscout %.3f s = %.2fx the floor, with READERS=1 %.3f s = %.2fx;"
      " peak %ld KiB\n",
      what, r.floor.seconds, r.program.seconds, r.program.seconds / r.floor.seconds,
      r.one_thread.seconds, r.one_thread.seconds / r.floor.seconds, r.program.peak_kib);
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  const int total = argc > 1 ? std::atoi(argv[1]) : 10000;
  const int warm_rounds = argc > 2 ? std::atoi(argv[2]) : 5;
  const int cold_rounds = argc > 3 ? std::atoi(argv[3]) : 3;
  const std::string program = dz::bench::ProgramBeside(argv[0], "dizscout");
  const std::string floor = dz::bench::ProgramBeside(argv[0], "floor_bench");
  const fs::path dir = dz::bench::ScratchDir();
  const fs::path up = dir / "UP";
  fs::create_directory(up);
  dz::bench::MakeMixedUploads(up, total);
  std::ofstream(dir / "DIZSCOUT.INI")
      << "D=" << up.string() << "\r\nI=NONE.TXT\r\nE=" << (dir / "FILES.DIR").string() << "\r\n";
  int failures = 0;

  auto run = [&](const char* readers, bool cold) {
    if (cold) DropCaches();
    fs::remove(dir / "FILES.DIR");
    if (readers != nullptr)
      ::setenv("READERS", readers, 1);
    else
      ::unsetenv("READERS");
    dz::bench::Measured m = dz::bench::RunMeasured({program}, dir.string());
    ::unsetenv("READERS");
    failures += m.exit_code != 0;
    return m;
  };
  auto round = [&](bool cold) {
    Round r;
    if (cold) DropCaches();
    r.floor = dz::bench::RunMeasured({floor, "--floor", up.string(), (dir / "FLOOR.DIR").string()},
                                     dir.string());
    failures += r.floor.exit_code != 0;
    r.program = run(nullptr, cold);
    r.one_thread = run("1", cold);
    return r;
  };
  auto rounds = [&](int n, bool cold) {
    Round best;
    for (int i = 0; i < n; ++i) {
      const Round r = round(cold);
      char what[32];
      std::snprintf(what, sizeof what, "%s round %d", cold ? "cold" : "warm", i + 1);
      Say(what, r);
      dz::bench::KeepFastest(best.floor, r.floor, i == 0, &dz::bench::Measured::seconds);
      dz::bench::KeepFastest(best.program, r.program, i == 0, &dz::bench::Measured::seconds);
      dz::bench::KeepFastest(best.one_thread, r.one_thread, i == 0, &dz::bench::Measured::seconds);
    }
    return best;
  };

  std::printf("Reading ahead: %d uploads, %u cores, the floor and dizscout in turns\n", total,
              std::thread::hardware_concurrency());
  (void)round(false);  // fills the page cache
  const Round warm = rounds(warm_rounds, false);
  char what[40];
  std::snprintf(what, sizeof what, "warm, best of %d", warm_rounds);
  Say(what, warm);
  if (cold_rounds <= 0) {
    std::printf("  cold: not asked for\n");
  } else if (::geteuid() == 0 && DropCaches()) {
    const Round cold = rounds(cold_rounds, true);
    std::snprintf(what, sizeof what, "cold, best of %d", cold_rounds);
    Say(what, cold);
  } else {
    std::printf("  cold: not measured (only root can drop the page cache)\n");
  }
  // Looks at a file: the directory pass's one each is what the floor makes too.
  const std::string strace = dz::FindOnPath("strace");
  if (!strace.empty()) {
    const fs::path counts = dir / "STRACE.TXT";
    auto stats = [&](std::vector<std::string> argv, const char* readers) {
      fs::remove(dir / "FILES.DIR");
      fs::remove(dir / "FLOOR.DIR");
      argv.insert(argv.begin(), {strace, "-f", "-c", "-e",
                                 "trace=?stat,?lstat,?fstat,?newfstatat,?fstatat64,?statx", "-o",
                                 counts.string()});
      if (readers != nullptr) ::setenv("READERS", readers, 1);
      dz::bench::RunMeasured(argv, dir.string());
      ::unsetenv("READERS");
      return static_cast<double>(dz::bench::StraceTotal(counts)) / total;
    };
    std::printf(
        "  stats per upload (strace -f -c): floor %.2f, dizscout %.2f, with READERS=1 %.2f\n",
        stats({floor, "--floor", up.string(), (dir / "FLOOR.DIR").string()}, nullptr),
        stats({program}, nullptr), stats({program}, "1"));
  }
  fs::remove_all(dir);
  return failures == 0 ? 0 : 1;
}
