// What a decompression bomb costs a batch run: per bomb of
// tests/testing/make_bombs.py, alone in the search directory with
// TIMEOUT=5, the run's wall time and its peak memory above a run over one
// small TAR.GZ. Peak memory is the resident size of the program and its
// helpers together, sampled every millisecond, and the largest single
// process (wait4). Bounds: 64 MiB above, TIMEOUT + 1 s. Usage: bomb_bench.
#include <dirent.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_support.h"

namespace {

namespace fs = std::filesystem;

constexpr int kTimeout = 5;
constexpr long kMostAboveKib = 64 * 1024;

long RssKib(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string key;
  long kib = 0;
  while (status >> key) {
    if (key == "VmRSS:") {
      status >> kib;
      return kib;
    }
    status.ignore(1 << 12, '\n');
  }
  return 0;
}

// The resident size of `pid` and everything below it.
long TreeKib(pid_t pid) {
  long sum = RssKib(pid);
  std::ifstream children("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) +
                         "/children");
  pid_t child;
  while (children >> child) sum += TreeKib(child);
  return sum;
}

struct Cost {
  double seconds = 0;
  long tree_kib = 0;     // sampled sum over the process tree
  long largest_kib = 0;  // largest single process, from wait4
  int exit_code = -1;
};

Cost RunSampled(const std::string& program, const fs::path& cwd) {
  Cost c;
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid == 0) dz::bench::ExecQuietly({program}, cwd.string());
  int status = 0;
  rusage usage{};
  while (wait4(pid, &status, WNOHANG, &usage) == 0) {
    c.tree_kib = std::max(c.tree_kib, TreeKib(pid));
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  c.seconds = dz::bench::Seconds(start);
  c.largest_kib = usage.ru_maxrss;
  c.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return c;
}

void Settings(const fs::path& dir) {
  std::ofstream(dir / "DIZSCOUT.INI")
      << "D=" << (dir / "UP").string() << "\r\nI=NONE.TXT\r\nE=" << (dir / "FILES.DIR").string()
      << "\r\nTIMEOUT=" << kTimeout << "\r\n";
}

// Runs over `upload` alone: the best of two for time, the larger peaks.
Cost Measure(const std::string& program, const fs::path& dir, const fs::path& upload) {
  fs::remove_all(dir / "UP");
  fs::create_directory(dir / "UP");
  fs::create_hard_link(upload, dir / "UP" / upload.filename());
  Cost best;
  for (int i = 0; i < 2; ++i) {
    fs::remove(dir / "FILES.DIR");
    const Cost c = RunSampled(program, dir);
    if (i == 0 || c.seconds < best.seconds) best.seconds = c.seconds;
    best.tree_kib = std::max(best.tree_kib, c.tree_kib);
    best.largest_kib = std::max(best.largest_kib, c.largest_kib);
    best.exit_code = c.exit_code;
  }
  return best;
}

}  // namespace

int main(int, char** argv) {
  const std::string program = dz::bench::ProgramBeside(argv[0], "dizscout");
  const fs::path dir = dz::bench::ScratchDir();
  const fs::path bombs = dir / "BOMBS";
  fs::create_directory(bombs);
  const std::string script = std::string(DZ_SOURCE_TREE) + "/tests/testing/make_bombs.py";
  const std::vector<std::string> names = {"DEEP.TGZ", "NEST50.TGZ", "QUINE.TGZ",   "DICT.TXZ",
                                          "DICT.7Z",  "ZEROS.TBZ",  "OVERLAP.ZIP", "SPAN.ZIP",
                                          "MANY.TGZ", "SOLID.7Z",   "SOLID32.7Z"};
  std::string command = "python3 '" + script + "' '" + bombs.string() + "' GOOD.TGZ";
  for (const auto& n : names) command += " " + n;
  if (std::system(command.c_str()) != 0) return 1;
  Settings(dir);

  const Cost base = Measure(program, dir, bombs / "GOOD.TGZ");
  std::printf("Batch runs over one bomb each, TIMEOUT=%d (time best of 2, peaks the larger)\n",
              kTimeout);
  std::printf("baseline GOOD.TGZ: %.2f s, tree %ld KiB, largest process %ld KiB\n", base.seconds,
              base.tree_kib, base.largest_kib);
  std::printf("%-12s %9s %16s %19s  %s\n", "bomb", "wall s", "tree above KiB", "largest above KiB",
              "within bounds");
  bool ok = base.exit_code >= 0;
  for (const auto& n : names) {
    const Cost c = Measure(program, dir, bombs / n);
    const long tree = c.tree_kib - base.tree_kib;
    const long largest = c.largest_kib - base.largest_kib;
    const bool within = c.exit_code >= 0 && c.seconds <= kTimeout + 1.0 && tree <= kMostAboveKib &&
                        largest <= kMostAboveKib;
    ok = ok && within;
    std::printf("%-12s %9.2f %16ld %19ld  %s\n", n.c_str(), c.seconds, tree, largest,
                within ? "yes" : "NO");
  }
  fs::remove_all(dir);
  return ok ? 0 : 1;
}
