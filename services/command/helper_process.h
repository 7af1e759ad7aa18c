// Running other programs for the interpreter: a program found on PATH,
// started with an argument vector (never through a shell), with standard
// input from the null device, in a session of its own (no terminal), under a
// time limit and optionally a file-size limit, its output handed back as it
// comes. Also the private scratch directory that the archive helpers work in.
// Touches only the processes it starts and the scratch directories it makes.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "services/text/status.h"

namespace dz {

// Receives output: stream 1 (standard output) or 2 (standard error).
using OutputSink = std::function<void(int stream, std::string_view text)>;

struct SpawnRequest {
  std::string program;            // host path of the executable
  std::vector<std::string> args;  // args[0] is the program's own name
  std::string working_dir;        // empty: the current directory
  int timeout_seconds = 60;
  std::optional<std::uint64_t> file_size_limit;  // RLIMIT_FSIZE in bytes
  // When set, the end of the time limit instead of `timeout_seconds`.
  std::optional<std::chrono::steady_clock::time_point> deadline;
  std::optional<std::uint64_t> address_space_limit;  // RLIMIT_AS in bytes
  std::optional<int> cpu_seconds_limit;              // RLIMIT_CPU
  bool merge_stderr = false;                         // standard error into stream 1
  std::vector<std::string> environment;              // "NAME=value" set for the child
};

struct SpawnResult {
  bool started = false;
  bool timed_out = false;
  int exit_code = -1;  // 128 + signal when killed by one
  bool ok() const { return started && !timed_out && exit_code == 0; }
};

// Runs the request and waits for it. After `timeout_seconds` the program and
// everything it started in its session is killed (and `timed_out` is set);
// whatever it left running when it ended is killed too.
SpawnResult Spawn(const SpawnRequest& request, const OutputSink& output);

// Ends the helper that Spawn is waiting for now, with everything in its
// process group (SIGKILL); nothing when none runs. Async-signal-safe, for the
// program's signal handlers. A helper also dies by itself when the program
// dies (its parent-death signal), however the program ends.
void KillRunningHelper() noexcept;

// Host path of an executable regular file named `name` in a directory of PATH
// (or `name` itself when it holds a '/'), the name as given or in lower
// case; empty when there is none.
std::string FindOnPath(std::string_view name);

// A fresh private directory under TMPDIR (or /tmp), removed with everything in
// it when the object goes.
class ScratchDir {
 public:
  ScratchDir() = default;
  ~ScratchDir();
  ScratchDir(ScratchDir&& other) noexcept;
  ScratchDir& operator=(ScratchDir&& other) noexcept;
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  static Status Create(ScratchDir& out);
  const std::string& path() const { return path_; }
  std::string Join(std::string_view name) const { return path_ + "/" + std::string(name); }

 private:
  void Remove();
  std::string path_;
};

}  // namespace dz
