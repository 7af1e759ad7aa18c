/*
 * Builds and reads small file trees for tests, and runs programs and forked functions whose
 * results come back to the test. A RunningProgram forks in its constructor, with the child's
 * output going to two temporary files instead of pipes, so the child cannot stall on a full pipe
 * and the parent can look at any moment. Wait then reaps the child and collects both files; the
 * one-shot runners are just these two steps. The process id ties the methods together: it is
 * positive while the child is unreaped and -1 after Wait, which turns Signal and the destructor's
 * kill into no-ops.
 */
#include "tests/testing/test_support.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace dz::testing {

TempDir::TempDir() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "dztest-XXXXXX").string();
  // mkdtemp overwrites the X's in place, so tmpl holds the real name afterwards.
  if (mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = tmpl;
}

TempDir::~TempDir() {
  // The error_code overloads keep a failed cleanup from throwing out of the destructor.
  std::error_code ec;
  // Tests may leave read-only parts behind; make them removable first.
  for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    // This comes before the increment that descends into the entry, so a directory without read
    // permission is opened up before it is listed.
    std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ec);
  }
  std::filesystem::remove_all(path_, ec);
}

void WriteFile(const std::filesystem::path& p, std::string_view bytes) {
  std::ofstream f(p, std::ios::binary | std::ios::trunc);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!f) throw std::runtime_error("cannot write " + p.string());
}

// A file that cannot be opened gives "", the same as an empty one.
std::string ReadFile(const std::filesystem::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

std::vector<std::string> ListTree(const std::filesystem::path& dir) {
  std::vector<std::string> names;
  for (auto it = std::filesystem::recursive_directory_iterator(dir);
       it != std::filesystem::recursive_directory_iterator(); ++it) {
    names.push_back(std::filesystem::relative(it->path(), dir).string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Directories keep their own modification time, so a name added or removed inside one also shows
// as a difference in its parent.
std::map<std::string, TreeEntry> SnapshotTree(const std::filesystem::path& dir) {
  std::map<std::string, TreeEntry> tree;
  for (auto it = std::filesystem::recursive_directory_iterator(dir);
       it != std::filesystem::recursive_directory_iterator(); ++it) {
    TreeEntry e;
    e.modified = it->last_write_time();
    if (it->is_regular_file()) e.bytes = ReadFile(it->path());
    tree[std::filesystem::relative(it->path(), dir).string()] = std::move(e);
  }
  return tree;
}

std::vector<std::string> ReadLines(const std::filesystem::path& p) {
  return TextLines(ReadFile(p));
}

// A final line end adds no empty line: "a\r\nb\n" gives "a" and "b", because start reaches 5, the
// size, after the second newline. "a\n\n" gives "a" and "".
std::vector<std::string> TextLines(std::string_view all) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < all.size()) {
    auto nl = all.find('\n', start);
    std::string line(all.substr(start, nl == std::string::npos ? std::string::npos : nl - start));
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
    if (nl == std::string::npos) break;
    start = nl + 1;
  }
  return lines;
}

namespace {

std::string DrainFd(int fd) {
  std::string out;
  char buf[4096];
  ssize_t n;
  while ((n = read(fd, buf, sizeof buf)) > 0) out.append(buf, static_cast<std::size_t>(n));
  return out;
}

// The child's descriptors share their file offset with the parent's. pread takes its own offset,
// so looking at the output neither moves the place where the child writes next nor starts where an
// earlier look stopped.
std::string PreadAll(int fd) {
  std::string out;
  char buf[4096];
  off_t at = 0;
  ssize_t n;
  while ((n = pread(fd, buf, sizeof buf, at)) > 0) {
    out.append(buf, static_cast<std::size_t>(n));
    at += n;
  }
  return out;
}

}  // namespace

RunningProgram::RunningProgram(const std::vector<std::string>& argv, const std::string& cwd,
                               const std::vector<std::string>& env, std::int64_t file_size_limit) {
  char out_tmpl[] = "/tmp/dzout-XXXXXX";
  char err_tmpl[] = "/tmp/dzerr-XXXXXX";
  out_fd_ = mkstemp(out_tmpl);
  err_fd_ = mkstemp(err_tmpl);
  // The open descriptors keep the files alive without names, so nothing is left in /tmp even if
  // the test crashes.
  unlink(out_tmpl);
  unlink(err_tmpl);

  std::vector<std::string> envs;
  for (char** e = environ; *e; ++e) envs.emplace_back(*e);
  for (const auto& kv : env) {
    auto eq = kv.find('=');
    std::string name = kv.substr(0, eq);
    // The "=" belongs to the match, so replacing A leaves AB alone. Old values go first, which
    // makes the last of several entries for one name win; "A=" and a bare "A" only remove.
    std::erase_if(envs, [&](const std::string& e) { return e.rfind(name + "=", 0) == 0; });
    if (eq != std::string::npos && eq + 1 < kv.size()) envs.push_back(kv);
  }

  pid_ = fork();
  if (pid_ == 0) {
    int null_fd = open("/dev/null", O_RDONLY);
    dup2(null_fd, 0);
    dup2(out_fd_, 1);
    dup2(err_fd_, 2);
    setsid();  // no controlling terminal
    if (chdir(cwd.c_str()) != 0) _exit(126);
    if (file_size_limit >= 0) {
      // An ignored signal stays ignored across execve, so the new program sees a failed write
      // instead of being killed.
      signal(SIGXFSZ, SIG_IGN);
      // Standard output and error are files here, so the limit covers them too.
      rlimit limit{static_cast<rlim_t>(file_size_limit), static_cast<rlim_t>(file_size_limit)};
      setrlimit(RLIMIT_FSIZE, &limit);
    }
    std::vector<char*> av;
    for (const auto& a : argv) av.push_back(const_cast<char*>(a.c_str()));
    av.push_back(nullptr);
    std::vector<char*> ev;
    for (auto& e : envs) ev.push_back(e.data());
    ev.push_back(nullptr);
    // execve does no PATH search, and a relative argv[0] is resolved in cwd, after the chdir
    // above.
    execve(av[0], av.data(), ev.data());
    _exit(127);
  }
}

RunningProgram::~RunningProgram() {
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    int status = 0;
    waitpid(pid_, &status, 0);
  }
  close(out_fd_);
  close(err_fd_);
}

std::string RunningProgram::Output() const { return PreadAll(out_fd_); }

void RunningProgram::Signal(int sig) const {
  if (pid_ > 0) kill(pid_, sig);
}

// On a timeout the result has exit_code -1, signal SIGKILL and an err that begins with "timed
// out", followed by what the child wrote. Only the child itself is killed, not processes it
// started.
ProgramResult RunningProgram::Wait(int timeout_seconds) {
  ProgramResult r;
  int status = 0;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeout_seconds);
  while (pid_ > 0) {
    pid_t w = waitpid(pid_, &status, WNOHANG);
    if (w == pid_) break;
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid_, SIGKILL);
      waitpid(pid_, &status, 0);
      r.err = "timed out\n";
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // Once reaped, the number may be given to another process, so it must not be signalled again.
  pid_ = -1;
  if (WIFEXITED(status)) r.exit_code = WEXITSTATUS(status);
  r.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  r.out = PreadAll(out_fd_);
  r.err += PreadAll(err_fd_);
  return r;
}

namespace {

ProgramResult Run(const std::vector<std::string>& argv, const std::string& cwd,
                  const std::vector<std::string>& env, int timeout_seconds,
                  std::int64_t file_size_limit) {
  RunningProgram program(argv, cwd, env, file_size_limit);
  return program.Wait(timeout_seconds);
}

}  // namespace

ProgramResult RunProgram(const std::vector<std::string>& argv, const std::string& cwd,
                         const std::vector<std::string>& env, int timeout_seconds) {
  return Run(argv, cwd, env, timeout_seconds, -1);
}

ProgramResult RunProgramWithFileSizeLimit(const std::vector<std::string>& argv,
                                          const std::string& cwd, std::int64_t file_size_limit,
                                          const std::vector<std::string>& env) {
  return Run(argv, cwd, env, 60, file_size_limit);
}

bool ProcessEnded(int pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text;
  if (!stat || !std::getline(stat, text)) return true;
  // The state follows the name, which is in parentheses and may hold any byte.
  const std::size_t close = text.rfind(')');
  if (close == std::string::npos || close + 2 >= text.size()) return true;
  // In "42 (sh (x)) Z 1" the last ")" is at index 10, so the state is at 12.
  const char state = text[close + 2];
  return state == 'Z' || state == 'X';
}

std::vector<int> LiveProcessesWithEnvironment(std::string_view entry) {
  std::vector<int> found;
  for (const auto& e : std::filesystem::directory_iterator("/proc")) {
    const std::string name = e.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const int pid = std::stoi(name);
    if (pid == getpid()) continue;
    // An environ that cannot be opened, through lack of permission or because the process has just
    // gone, yields no entries and so no match.
    std::ifstream in(e.path() / "environ", std::ios::binary);
    std::string var;
    bool has = false;
    while (!has && std::getline(in, var, '\0')) has = var == entry;
    if (has && !ProcessEnded(pid)) found.push_back(pid);
  }
  return found;
}

std::string InChild(const std::function<std::string()>& body) {
  int p[2];
  if (pipe(p) != 0) return "pipe failed";
  const pid_t pid = fork();
  if (pid == 0) {
    close(p[0]);
    const std::string result = body();
    (void)!write(p[1], result.data(), result.size());
    // _exit skips the exit handlers and stdio buffers inherited from the test process, which would
    // otherwise run or be flushed twice.
    _exit(0);
  }
  // While the parent holds a write end, the drain below would never see end of file.
  close(p[1]);
  // Reading comes before waitpid: a child with an answer larger than the pipe holds would block in
  // write and never exit.
  std::string out = DrainFd(p[0]);
  close(p[0]);
  int st = 0;
  waitpid(pid, &st, 0);
  if (!WIFEXITED(st)) return "child did not exit normally";
  return out;
}

void ExpectChildResult(const std::string& result) {
  // GTEST_SKIP returns from this function only; the caller's remaining statements still run.
  if (result.rfind("SKIP: ", 0) == 0) GTEST_SKIP() << result.substr(6);
  EXPECT_EQ(result, "");
}

std::string BuiltProgram(std::string_view name) {
  const char* dir = std::getenv("DZ_BUILD_DIR");
  std::filesystem::path base = dir ? dir : std::filesystem::current_path();
  return (base / name).string();
}

std::filesystem::path SourceDir() {
  const char* dir = std::getenv("DZ_SOURCE_DIR");
  return dir ? std::filesystem::path(dir) : std::filesystem::path(DZ_TESTING_SOURCE_DIR);
}

std::string Utf16WithMark(std::u16string_view text, bool little_endian) {
  std::string out = little_endian ? "\xFF\xFE" : "\xFE\xFF";
  for (char16_t c : text) {
    // "A" becomes FF FE 41 00 in little endian and FE FF 00 41 in big endian. The brace form keeps
    // zero bytes, and surrogates are written as two separate units.
    const char lo = static_cast<char>(c & 0xFF), hi = static_cast<char>(c >> 8);
    out += little_endian ? std::string{lo, hi} : std::string{hi, lo};
  }
  return out;
}

std::string WriteScript(const std::filesystem::path& path, std::string_view body) {
  WriteFile(path, "#!/bin/sh\n" + std::string(body));
  std::filesystem::permissions(path, std::filesystem::perms::owner_all);
  return path.string();
}

int OpenFifoOnceRead(const std::filesystem::path& fifo, const RunningProgram& program) {
  int fd = -1;
  WaitUntil(
      [&] {
        // Without O_NONBLOCK the open would block until a reader came, even if the program had
        // already ended. O_CLOEXEC keeps programs started later from holding the write end, which
        // would delay the reader's end of file.
        fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        // ENXIO: nobody reads it yet.
        if (fd >= 0 || errno != ENXIO) return true;
        // With WNOHANG, waitid also returns 0 while the program still runs, leaving si_pid at
        // zero, hence the zeroed struct and the pid comparison. WNOWAIT leaves the ended child for
        // Wait to reap.
        siginfo_t info{};
        return waitid(P_PID, static_cast<id_t>(program.pid()), &info,
                      WEXITED | WNOHANG | WNOWAIT) == 0 &&
               info.si_pid == program.pid();
      },
      std::chrono::milliseconds(5));
  return fd;
}

}  // namespace dz::testing
