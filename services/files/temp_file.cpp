#include "services/files/temp_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <random>
#include <utility>
#include <vector>

#include "services/files/host_files.h"

namespace dz {

namespace {

// Below the sharing emulation's sentinels (from 1 TiB) and far above
// SQLite's lock bytes (1 GiB), so it meets neither once the file is placed.
constexpr off_t kTempLockByte = (off_t{1} << 40) - 16;
constexpr std::size_t kRandomPart = 6;  // as mkstemp's XXXXXX

bool LockTemp(int fd) {
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = kTempLockByte;
  lock.l_len = 1;
  return ::fcntl(fd, F_OFD_SETLK, &lock) == 0;
}

// True when `fd` is still the file that `path` names: another station's
// sweep has not removed it.
bool StillNamed(int fd, const std::string& path) {
  struct stat a {};
  struct stat b {};
  return ::fstat(fd, &a) == 0 && a.st_nlink > 0 && ::lstat(path.c_str(), &b) == 0 &&
         a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// A new temporary file is ours once it is locked and still named: between
// its making and its lock another station's sweep may have found it
// unheld, and that sweep removes only what it holds itself. False when it
// must be made again under another name.
bool Claim(int fd, const std::string& path) {
  if (!LockTemp(fd)) {
    // A file system without these locks cannot show that the file is ours;
    // it is still used, and a later run leaves it alone (Held says yes).
    if (errno != EAGAIN && errno != EACCES) return true;
    return false;  // a sweep holds it and removes it
  }
  return StillNamed(fd, path);
}

constexpr int kClaimTries = 100;

void SyncDirectory(const std::string& dir) {
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    (void)::fsync(fd);  // the data is safe already; the name follows at the next sync
    ::close(fd);
  }
}

bool IsRandomPart(std::string_view s) {
  if (s.size() != kRandomPart) return false;
  for (char c : s) {
    const bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (!alnum) return false;
  }
  return true;
}

// The temporary file that `name` belongs to: itself, or the one a
// "-journal" or ".XXXXXX" was made from.
std::string_view OwnerOf(std::string_view name) {
  const std::size_t base = kTempPrefix.size() + kRandomPart;
  return name.substr(0, base);
}

// True when some process holds the temporary file at `path` (or it cannot
// be looked at, which counts as held: nothing is removed on a doubt).
bool Held(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return errno != ENOENT;
  struct flock probe {};
  probe.l_type = F_WRLCK;
  probe.l_whence = SEEK_SET;
  probe.l_start = kTempLockByte;
  probe.l_len = 1;
  const bool held = ::fcntl(fd, F_OFD_GETLK, &probe) != 0 || probe.l_type != F_UNLCK;
  ::close(fd);
  return held;
}

}  // namespace

TempFile::TempFile(TempFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), path_(std::move(other.path_)) {
  other.path_.clear();
}

TempFile& TempFile::operator=(TempFile&& other) noexcept {
  if (this != &other) {
    Discard();
    fd_ = std::exchange(other.fd_, -1);
    path_ = std::move(other.path_);
    other.path_.clear();
  }
  return *this;
}

Status TempFile::Create(const std::string& dir, TempFile& out) {
  out.Discard();
  for (int attempt = 0; attempt < kClaimTries; ++attempt) {
    std::string tmpl = JoinHostPath(dir, std::string(kTempPrefix) + "XXXXXX");
    const int fd = ::mkostemp(tmpl.data(), O_CLOEXEC);
    if (fd < 0) {
      Status s = Status::FromErrno(errno, dir);
      if (errno == ENOENT || errno == ENOTDIR)
        return Status::Error(err::kPathNotFound, s.text(), dir);
      return s;
    }
    if (!Claim(fd, tmpl)) {
      ::close(fd);
      continue;
    }
    out.fd_ = fd;
    out.path_ = std::move(tmpl);
    return Status::Ok();
  }
  return Status::Error(err::kFileExists, "no temporary file could be kept", dir);
}

Status TempFile::LinkTo(const std::string& existing, TempFile& out) {
  out.Discard();
  static constexpr char kLetters[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  static thread_local std::mt19937 random{std::random_device{}()};
  const std::string dir = SplitHostPath(existing).dir;
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name(kTempPrefix);
    for (std::size_t i = 0; i < kRandomPart; ++i)
      name += kLetters[random() % (sizeof kLetters - 1)];
    const std::string path = JoinHostPath(dir, name);
    if (::link(existing.c_str(), path.c_str()) != 0) {
      if (errno == EEXIST) continue;
      return Status::FromErrno(errno, existing);
    }
    const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
      Status s = Status::FromErrno(errno, existing);
      ::unlink(path.c_str());
      return s;
    }
    if (!Claim(fd, path)) {  // as in Create
      ::close(fd);
      continue;
    }
    out.fd_ = fd;
    out.path_ = path;
    return Status::Ok();
  }
  return Status::Error(err::kFileExists, "no free temporary name", existing);
}

Status TempFile::PlaceAs(const std::string& target, Placing placing) {
  if (fd_ < 0) return Status::Error(err::kNotOpen, "no temporary file", target);
  if (::fsync(fd_) != 0) return Status::FromErrno(errno, target);
  struct stat ours {};
  struct stat theirs {};
  if (::stat(path_.c_str(), &ours) == 0 && ::stat(target.c_str(), &theirs) == 0 &&
      ours.st_dev == theirs.st_dev && ours.st_ino == theirs.st_ino) {
    // Renaming one name of a file onto another does nothing.
    Discard();
    return Status::Ok();
  }
  auto placed = [&] {
    ::close(fd_);
    fd_ = -1;
    path_.clear();
    SyncDirectory(SplitHostPath(target).dir);
    return Status::Ok();
  };
  if (placing == Placing::kReplace) {
    if (::rename(path_.c_str(), target.c_str()) != 0) return Status::FromErrno(errno, target);
    return placed();
  }
  if (::renameat2(AT_FDCWD, path_.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0)
    return placed();
  if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP)
    return Status::FromErrno(errno, target);
  // File systems without the flag (some network shares): a hard link is just
  // as exclusive, and the temporary name then goes.
  if (::link(path_.c_str(), target.c_str()) == 0) {
    (void)::unlink(path_.c_str());
    return placed();
  }
  if (errno != EPERM && errno != EOPNOTSUPP) return Status::FromErrno(errno, target);
  // Neither (a file system without links): the name is checked just before.
  struct stat st {};
  if (::lstat(target.c_str(), &st) == 0) return Status::FromErrno(EEXIST, target);
  if (::rename(path_.c_str(), target.c_str()) != 0) return Status::FromErrno(errno, target);
  return placed();
}

void TempFile::Discard() {
  if (!path_.empty()) ::unlink(path_.c_str());
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  path_.clear();
}

bool IsTempName(std::string_view name) {
  if (!name.starts_with(kTempPrefix)) return false;
  const std::size_t base = kTempPrefix.size() + kRandomPart;
  if (name.size() < base || !IsRandomPart(name.substr(kTempPrefix.size(), kRandomPart)))
    return false;
  const std::string_view rest = name.substr(base);
  return rest.empty() || rest == "-journal" ||
         (rest.size() == 1 + kRandomPart && rest[0] == '.' && IsRandomPart(rest.substr(1)));
}

int RemoveStaleTemps(const std::string& host_dir) {
  DIR* d = ::opendir(host_dir.c_str());
  if (d == nullptr) return 0;
  std::vector<std::string> names;
  while (const dirent* e = ::readdir(d)) {
    if (IsTempName(e->d_name)) names.emplace_back(e->d_name);
  }
  ::closedir(d);
  return RemoveStaleTemps(host_dir, names);
}

int RemoveStaleTemps(const std::string& host_dir, const std::vector<std::string>& names) {
  int removed = 0;
  for (const std::string& name : names) {
    if (!IsTempName(name)) continue;
    const std::string path = JoinHostPath(host_dir, name);
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    // What SQLite or a library made from a temporary file goes with it: kept
    // while that file is held.
    const std::string owner = JoinHostPath(host_dir, OwnerOf(name));
    if (owner != path) {
      if (Held(owner)) continue;
      if (::unlink(path.c_str()) == 0) ++removed;
      continue;
    }
    // Removed only while this sweep holds its lock, so that a station that
    // has just made it and not yet locked it finds out (Claim).
    const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) {
      // Another user's: looked at only.
      if (!Held(path) && ::unlink(path.c_str()) == 0) ++removed;
      continue;
    }
    if (LockTemp(fd) && StillNamed(fd, path) && ::unlink(path.c_str()) == 0) ++removed;
    ::close(fd);
  }
  return removed;
}

}  // namespace dz
