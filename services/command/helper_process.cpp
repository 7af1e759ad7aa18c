#include "services/command/helper_process.h"

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>

#include "services/files/file_descriptor.h"

extern char** environ;

namespace dz {

namespace {

std::vector<std::string> ChildEnvironment(const std::vector<std::string>& overrides) {
  std::vector<std::string> env;
  for (char** e = environ; e && *e; ++e) {
    std::string_view entry(*e);
    bool replaced = false;
    for (const auto& o : overrides) {
      auto eq = o.find('=');
      if (entry.substr(0, eq + 1) == std::string_view(o).substr(0, eq + 1)) replaced = true;
    }
    if (!replaced) env.emplace_back(entry);
  }
  for (const auto& o : overrides) env.push_back(o);
  return env;
}

// The process group of the helper being waited for; 0 when none runs.
std::atomic<pid_t> running_group{0};
static_assert(std::atomic<pid_t>::is_always_lock_free);

// Everything the child needs, made ready before it starts: it shares the
// caller's memory until it execs, so it may only read this and make
// async-signal-safe calls.
struct ChildSetup {
  const char* program;
  char* const* argv;
  char* const* envp;
  int null_fd, out_fd, err_fd;
  const char* dir;
  bool limit_size;
  struct rlimit fsize;
  bool limit_memory;
  struct rlimit memory;
  bool limit_cpu;
  struct rlimit cpu;
  pid_t parent;
  sigset_t mask;  // the caller's, to be restored in the program
};

// Signals whose handling the program starts with, whatever the caller did.
constexpr int kDefaultSignals[] = {SIGPIPE, SIGXFSZ, SIGINT, SIGTERM, SIGQUIT, SIGHUP, SIGCHLD};

// Runs on its own stack in the caller's memory (the caller waits until it
// execs or ends): not instrumented, as the sanitizers know nothing of that stack.
__attribute__((no_sanitize("address", "undefined"))) int ChildMain(void* arg) {
  const ChildSetup& c = *static_cast<const ChildSetup*>(arg);
  // Signals are blocked until the handlers are the defaults: a handler of
  // the caller's must never run here, in its memory.
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  for (int sig = 1; sig < NSIG; ++sig) {
    struct sigaction old {};
    if (sig == SIGKILL || sig == SIGSTOP || ::sigaction(sig, nullptr, &old) != 0) continue;
    bool reset = old.sa_handler != SIG_DFL && old.sa_handler != SIG_IGN;
    for (int d : kDefaultSignals) reset = reset || d == sig;
    if (reset) ::sigaction(sig, &dfl, nullptr);
  }
  ::setsid();
  // Known to KillRunningHelper() before the program runs (the memory is the
  // caller's), so that no window is left in which it could not be ended.
  running_group.store(::getpid());
  // A helper never outlives the run, whichever way the run ends.
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (::getppid() != c.parent) ::_exit(126);
  ::dup2(c.null_fd, 0);
  ::dup2(c.out_fd, 1);
  ::dup2(c.err_fd, 2);
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  // Nothing of the caller's (the rule file, listings) reaches the program.
  ::close_range(3, ~0U, 0);
  if (c.dir && ::chdir(c.dir) != 0) ::_exit(126);
  if (c.limit_size && ::setrlimit(RLIMIT_FSIZE, &c.fsize) != 0) ::_exit(126);
  if (c.limit_memory && ::setrlimit(RLIMIT_AS, &c.memory) != 0) ::_exit(126);
  if (c.limit_cpu && ::setrlimit(RLIMIT_CPU, &c.cpu) != 0) ::_exit(126);
  ::execve(c.program, c.argv, c.envp);
  ::_exit(127);
}

// Starts the child without copying the caller's memory map (which costs
// in proportion to it): the child borrows the memory and the caller waits
// until it has exec'd. Returns the child's pid, or -1.
pid_t StartChild(ChildSetup& setup) {
  constexpr std::size_t kStackSize = 64 * 1024;
  void* stack = ::mmap(nullptr, kStackSize, PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
  if (stack == MAP_FAILED) return -1;
  sigset_t all;
  sigfillset(&all);
  ::pthread_sigmask(SIG_BLOCK, &all, &setup.mask);
  pid_t pid = ::clone(ChildMain, static_cast<char*>(stack) + kStackSize,
                      CLONE_VM | CLONE_VFORK | SIGCHLD, &setup);
  ::pthread_sigmask(SIG_SETMASK, &setup.mask, nullptr);
  ::munmap(stack, kStackSize);
  return pid;
}

bool IsExecutableFile(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

}  // namespace

void KillRunningHelper() noexcept {
  pid_t group = running_group.load();
  if (group > 0) ::kill(-group, SIGKILL);
}

std::string FindOnPath(std::string_view name) {
  if (name.empty()) return {};
  if (name.find('/') != std::string_view::npos) {
    std::string p(name);
    return IsExecutableFile(p) ? p : std::string();
  }
  const char* path = std::getenv("PATH");
  std::string_view dirs = path ? path : "/usr/local/bin:/usr/bin:/bin";
  std::string lower(name);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  while (true) {
    auto colon = dirs.find(':');
    std::string_view dir = dirs.substr(0, colon);
    std::string base = std::string(dir.empty() ? "." : dir) + "/";
    if (IsExecutableFile(base + std::string(name))) return base + std::string(name);
    // DOS command names come in upper case; host programs are mostly lower.
    if (IsExecutableFile(base + lower)) return base + lower;
    if (colon == std::string_view::npos) break;
    dirs.remove_prefix(colon + 1);
  }
  return {};
}

SpawnResult Spawn(const SpawnRequest& request, const OutputSink& output) {
  SpawnResult result;
  // Everything the child needs is built before it starts: it may only make
  // async-signal-safe calls.
  std::vector<std::string> env = ChildEnvironment(request.environment);
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<std::string> args = request.args;
  if (args.empty()) args.push_back(request.program);
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  int out_pipe[2];
  int err_pipe[2] = {-1, -1};
  if (::pipe2(out_pipe, O_CLOEXEC) != 0) return result;
  UniqueFd out_read(out_pipe[0]), out_write(out_pipe[1]);
  UniqueFd err_read, err_write;
  if (!request.merge_stderr) {
    if (::pipe2(err_pipe, O_CLOEXEC) != 0) return result;
    err_read.Reset(err_pipe[0]);
    err_write.Reset(err_pipe[1]);
  }
  UniqueFd null_fd(::open("/dev/null", O_RDONLY | O_CLOEXEC));
  if (null_fd.get() < 0) return result;

  ChildSetup setup{};
  setup.program = request.program.c_str();
  setup.argv = argv.data();
  setup.envp = envp.data();
  setup.null_fd = null_fd.get();
  setup.out_fd = out_write.get();
  setup.err_fd = request.merge_stderr ? out_write.get() : err_write.get();
  setup.dir = request.working_dir.empty() ? nullptr : request.working_dir.c_str();
  setup.limit_size = request.file_size_limit.has_value();
  if (request.file_size_limit) {
    setup.fsize.rlim_cur = setup.fsize.rlim_max = static_cast<rlim_t>(*request.file_size_limit);
  }
  setup.limit_memory = request.address_space_limit.has_value();
  if (request.address_space_limit) {
    setup.memory.rlim_cur = setup.memory.rlim_max =
        static_cast<rlim_t>(*request.address_space_limit);
  }
  setup.limit_cpu = request.cpu_seconds_limit.has_value();
  if (request.cpu_seconds_limit) {
    // The soft limit's SIGXCPU ends it; the hard one a second later, whatever it does.
    setup.cpu.rlim_cur = static_cast<rlim_t>(*request.cpu_seconds_limit);
    setup.cpu.rlim_max = setup.cpu.rlim_cur + 1;
  }
  setup.parent = ::getpid();
  const pid_t pid = StartChild(setup);
  if (pid < 0) return result;
  result.started = true;
  running_group.store(pid);
  out_write.Close();
  err_write.Close();

  UniqueFd pidfd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
  auto deadline = request.deadline ? *request.deadline
                                   : std::chrono::steady_clock::now() +
                                         std::chrono::seconds(request.timeout_seconds);
  bool exited = false;
  char buf[8192];

  auto child_exited = [&] {
    siginfo_t info{};
    return ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
           info.si_pid == pid;
  };

  while (!exited) {
    auto now = std::chrono::steady_clock::now();
    if (now >= deadline) {
      result.timed_out = true;
      break;
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count() + 1;
    pollfd fds[3];
    int n = 0;
    int out_slot = -1, err_slot = -1, pid_slot = -1;
    if (out_read.get() >= 0) fds[out_slot = n++] = {out_read.get(), POLLIN, 0};
    if (err_read.get() >= 0) fds[err_slot = n++] = {err_read.get(), POLLIN, 0};
    if (pidfd.get() >= 0) fds[pid_slot = n++] = {pidfd.get(), POLLIN, 0};
    // Without a pidfd, look for the end of the child now and then.
    int wait_ms =
        pidfd.get() >= 0 ? static_cast<int>(left) : static_cast<int>(std::min<long long>(left, 10));
    int ready = ::poll(fds, static_cast<nfds_t>(n), wait_ms);
    if (ready < 0 && errno != EINTR) break;
    for (auto [slot, fd, stream] :
         {std::tuple{out_slot, &out_read, 1}, std::tuple{err_slot, &err_read, 2}}) {
      if (slot < 0 || !(fds[slot].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      ssize_t got = ::read(fd->get(), buf, sizeof buf);
      if (got > 0) {
        if (output) output(stream, std::string_view(buf, static_cast<std::size_t>(got)));
      } else if (got == 0 || errno != EINTR) {
        fd->Close();
      }
    }
    if (pid_slot >= 0 ? (fds[pid_slot].revents & POLLIN) != 0 : child_exited())
      exited = child_exited();
    if (!exited && pidfd.get() < 0 && out_read.get() < 0 && err_read.get() < 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  // The child is not reaped yet, so its process group cannot have been reused.
  ::kill(-pid, SIGKILL);
  if (!exited) ::kill(pid, SIGKILL);
  if (exited) {
    // Output still buffered in the pipes after the end.
    for (UniqueFd* fd : {&out_read, &err_read}) {
      if (fd->get() < 0) continue;
      ::fcntl(fd->get(), F_SETFL, O_NONBLOCK);
      ssize_t got;
      while ((got = ::read(fd->get(), buf, sizeof buf)) > 0) {
        if (output)
          output(fd == &out_read ? 1 : 2, std::string_view(buf, static_cast<std::size_t>(got)));
      }
    }
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  running_group.store(0);
  if (WIFEXITED(status)) {
    result.exit_code = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    result.exit_code = 128 + WTERMSIG(status);
  }
  return result;
}

ScratchDir::~ScratchDir() { Remove(); }

ScratchDir::ScratchDir(ScratchDir&& other) noexcept : path_(std::move(other.path_)) {
  other.path_.clear();
}

ScratchDir& ScratchDir::operator=(ScratchDir&& other) noexcept {
  if (this != &other) {
    Remove();
    path_ = std::move(other.path_);
    other.path_.clear();
  }
  return *this;
}

Status ScratchDir::Create(ScratchDir& out) {
  const char* tmp = std::getenv("TMPDIR");
  std::string tmpl = std::string(tmp && *tmp ? tmp : "/tmp") + "/dizscout-XXXXXX";
  if (::mkdtemp(tmpl.data()) == nullptr) return Status::FromErrno(errno, tmpl);
  out = ScratchDir();
  out.path_ = tmpl;
  return Status::Ok();
}

void ScratchDir::Remove() {
  if (path_.empty()) return;
  namespace fs = std::filesystem;
  std::error_code ec;
  // A helper may leave directories without write permission behind.
  for (auto it = fs::recursive_directory_iterator(path_, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (it->is_directory(ec) && !it->is_symlink(ec)) {
      fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    }
  }
  fs::remove_all(path_, ec);
  path_.clear();
}

}  // namespace dz
