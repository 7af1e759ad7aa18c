// Helpers for the whole-run benchmarks: a scratch directory, and running the
// built program measuring its wall time and peak memory.
#pragma once

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace dz::bench {

inline double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

struct Measured {
  int exit_code = -1;
  double seconds = 0;
  long peak_kib = 0;  // maximum resident set size of the child
};

inline std::filesystem::path ScratchDir() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "dzbench-XXXXXX").string();
  if (mkdtemp(tmpl.data()) == nullptr) std::exit(1);
  return tmpl;
}

// In a child just forked: runs argv in cwd with stdin, stdout and stderr on
// the null device, and never returns.
[[noreturn]] inline void ExecQuietly(const std::vector<std::string>& argv, const std::string& cwd) {
  int null_fd = open("/dev/null", O_RDWR);
  dup2(null_fd, 0);
  dup2(null_fd, 1);
  dup2(null_fd, 2);
  if (chdir(cwd.c_str()) != 0) _exit(126);
  std::vector<char*> av;
  for (const auto& a : argv) av.push_back(const_cast<char*>(a.c_str()));
  av.push_back(nullptr);
  execv(av[0], av.data());
  _exit(127);
}

// Runs argv in cwd with stdin, stdout and stderr on the null device.
inline Measured RunMeasured(const std::vector<std::string>& argv, const std::string& cwd) {
  auto start = std::chrono::steady_clock::now();
  pid_t pid = fork();
  if (pid == 0) ExecQuietly(argv, cwd);
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  Measured m;
  m.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  m.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  m.peak_kib = usage.ru_maxrss;
  return m;
}

// Keeps in `best` the faster of it and `run` by `seconds`, with the larger
// peak of all runs seen: the minimum time is the figure least disturbed by
// the rest of the machine, the maximum peak the one to plan for.
template <typename Run>
void KeepFastest(Run& best, const Run& run, bool first, double Run::*seconds) {
  long peak = first ? run.peak_kib : std::max(best.peak_kib, run.peak_kib);
  if (first || run.*seconds < best.*seconds) best = run;
  best.peak_kib = peak;
}

// The fastest of `runs` runs (each after `prepare`), with the largest peak.
template <typename Prepare>
Measured BestOf(int runs, const std::vector<std::string>& argv, const std::string& cwd,
                Prepare prepare) {
  Measured best;
  for (int i = 0; i < runs; ++i) {
    prepare();
    Measured m = RunMeasured(argv, cwd);
    KeepFastest(best, m, i == 0, &Measured::seconds);
    if (m.exit_code != 0) best.exit_code = m.exit_code;
  }
  return best;
}

// The total of calls in a summary written by strace -c; 0 when unreadable.
inline long StraceTotal(const std::filesystem::path& summary) {
  std::FILE* f = std::fopen(summary.c_str(), "r");
  if (f == nullptr) return 0;
  char line[512];
  long total = 0;
  while (std::fgets(line, sizeof line, f) != nullptr) {
    double percent = 0, seconds = 0;
    long usecs = 0, calls = 0;
    char name[64];
    if (std::sscanf(line, "%lf %lf %ld %ld %*s %63s", &percent, &seconds, &usecs, &calls, name) ==
            5 &&
        std::string(name) == "total")
      total = calls;
    else if (std::sscanf(line, "%lf %lf %ld %ld %63s", &percent, &seconds, &usecs, &calls, name) ==
                 5 &&
             std::string(name) == "total")
      total = calls;
  }
  std::fclose(f);
  return total;
}

// The dizscout program built beside the benchmark.
inline std::string ProgramBeside(const char* argv0, const char* name) {
  return (std::filesystem::absolute(argv0).parent_path() / name).string();
}

}  // namespace dz::bench
