#include "services/files/directory_watch.h"

#include <fcntl.h>
#include <linux/close_range.h>
#include <linux/magic.h>
#include <sys/inotify.h>
#include <sys/vfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "services/files/local_file_system.h"
#include "services/text/fixed_text.h"

namespace dz {

namespace {

// Everything that changes what a stat or a read of a file would say, and
// the directory itself going away or moving.
constexpr std::uint32_t kChanges = IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE | IN_MOVED_FROM |
                                   IN_MOVED_TO | IN_CREATE | IN_DELETE | IN_DELETE_SELF |
                                   IN_MOVE_SELF;

// Letting go of the last reference to an inotify instance waits out a
// kernel grace period (over 10 ms here, whatever the number of uploads): a
// grandchild process holds the instance until this process has let go of
// it, and then lets go itself, so that nobody waits for it. Without a
// child to be had, it is let go of here.
void LetGoInTheBackground(int fd) {
  if (fd < 0) return;
  int gate[2];
  if (::pipe2(gate, O_CLOEXEC) != 0) {
    ::close(fd);
    return;
  }
  const pid_t child = ::fork();
  if (child == 0) {
    // Only what is safe after a fork of a process with threads.
    if (::fork() != 0) ::_exit(0);
    const unsigned keep_low = static_cast<unsigned>(std::min(fd, gate[0]));
    const unsigned keep_high = static_cast<unsigned>(std::max(fd, gate[0]));
    if (keep_low > 0) ::close_range(0, keep_low - 1, 0);
    if (keep_high > keep_low + 1) ::close_range(keep_low + 1, keep_high - 1, 0);
    ::close_range(keep_high + 1, ~0U, 0);
    // Nor does it keep a directory in use.
    [[maybe_unused]] const int moved = ::chdir("/");
    char byte;
    while (::read(gate[0], &byte, 1) < 0 && errno == EINTR) {
    }
    ::_exit(0);  // the instance goes with the process
  }
  ::close(fd);
  ::close(gate[1]);  // the grandchild goes on once this process has let go
  ::close(gate[0]);
  if (child > 0) {
    while (::waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
}

}  // namespace

DirectoryWatch::DirectoryWatch(const std::string& host_dir)
    : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
  if (!fd_.ok()) return;
  // An overlay's writes to its layers from outside it are told nowhere.
  struct statfs fs {};
  if (::statfs(host_dir.c_str(), &fs) != 0 || !IsLocalFileSystem(fs.f_type) ||
      static_cast<unsigned long>(fs.f_type) == OVERLAYFS_SUPER_MAGIC)
    return;
  watching_ = ::inotify_add_watch(fd_.get(), host_dir.c_str(), kChanges | IN_ONLYDIR) >= 0;
}

DirectoryWatch::~DirectoryWatch() { LetGoInTheBackground(fd_.Release()); }

DirectoryWatch::DirectoryWatch(DirectoryWatch&& other) noexcept
    : fd_(std::move(other.fd_)),
      watching_(std::exchange(other.watching_, false)),
      changed_(std::move(other.changed_)) {}

DirectoryWatch& DirectoryWatch::operator=(DirectoryWatch&& other) noexcept {
  if (this != &other) {
    LetGoInTheBackground(fd_.Release());
    fd_ = std::move(other.fd_);
    watching_ = std::exchange(other.watching_, false);
    changed_ = std::move(other.changed_);
  }
  return *this;
}

void DirectoryWatch::Drain() {
  alignas(inotify_event) char buffer[16384];
  while (watching_) {
    const ssize_t got = ::read(fd_.get(), buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0 && errno == EAGAIN) return;  // nothing more told
    if (got <= 0) {
      watching_ = false;  // anything else leaves the watch blind
      break;
    }
    for (ssize_t at = 0; at < got && watching_;) {
      inotify_event event;
      std::memcpy(&event, buffer + at, sizeof event);
      const char* name = buffer + at + sizeof event;
      at += static_cast<ssize_t>(sizeof event + event.len);
      if ((event.mask &
           (IN_Q_OVERFLOW | IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT)) != 0)
        watching_ = false;
      else if (event.len > 0)  // else the directory's own attributes
        changed_.insert(UpperAZ(std::string_view(name, ::strnlen(name, event.len))));
    }
    if (changed_.size() > kMostChangedNames) watching_ = false;
  }
  changed_.clear();
}

bool DirectoryWatch::Untouched(std::string_view dos_name) {
  Drain();
  if (!watching_) return false;
  key_.assign(TrimRight(dos_name));
  for (char& c : key_) c = UpperAZ(c);
  return changed_.find(key_) == changed_.end();
}

}  // namespace dz
