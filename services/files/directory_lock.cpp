#include "services/files/directory_lock.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "services/files/host_files.h"

namespace dz {

DirectoryLock::DirectoryLock(DirectoryLock&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), path_(std::move(other.path_)) {}

DirectoryLock& DirectoryLock::operator=(DirectoryLock&& other) noexcept {
  if (this != &other) {
    Release();
    fd_ = std::exchange(other.fd_, -1);
    path_ = std::move(other.path_);
  }
  return *this;
}

Status DirectoryLock::Take(const std::string& host_dir, DirectoryLock& out) {
  out.Release();
  const std::string path = JoinHostPath(host_dir, kDirectoryLockName);
  // The holder removes the file as it lets go; a station that opened the
  // old file meanwhile locks a file no longer in the directory, sees that,
  // and starts again with the new one.
  for (int attempt = 0; attempt < 100; ++attempt) {
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd < 0) {
      Status s = Status::FromErrno(errno, host_dir);
      if (errno == ENOENT || errno == ENOTDIR)
        return Status::Error(err::kPathNotFound, s.text(), host_dir);
      return s;
    }
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    if (::fcntl(fd, F_OFD_SETLK, &lock) != 0) {
      const int e = errno;
      ::close(fd);
      if (e == EAGAIN || e == EACCES) {
        return Status::Error(err::kSharing, "In use by another station", host_dir);
      }
      // Locks do not work there: nobody can hold the file, so it goes.
      ::unlink(path.c_str());
      return Status::FromErrno(e, host_dir);
    }
    struct stat held {};
    struct stat named {};
    if (::fstat(fd, &held) == 0 && ::stat(path.c_str(), &named) == 0 &&
        held.st_dev == named.st_dev && held.st_ino == named.st_ino) {
      out.fd_ = fd;
      out.path_ = path;
      return Status::Ok();
    }
    ::close(fd);
  }
  return Status::Error(err::kSharing, "In use by another station", host_dir);
}

void DirectoryLock::Release() {
  if (fd_ < 0) return;
  // Removed while still held, so no other station can be holding it then.
  ::unlink(path_.c_str());
  ::close(fd_);
  fd_ = -1;
  path_.clear();
}

}  // namespace dz
