#include "services/command/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace dz {

AtomicFile::~AtomicFile() {
  if (fd_ >= 0) ::close(fd_);
  if (!temp_.empty()) ::unlink(temp_.c_str());
}

Status AtomicFile::Open(const std::string& target) {
  target_ = target;
  auto slash = target.rfind('/');
  std::string dir = slash == std::string::npos ? "." : target.substr(0, slash == 0 ? 1 : slash);
  std::string temp = dir + (dir.back() == '/' ? "" : "/") + ".dizscout-XXXXXX";
  fd_ = ::mkstemp(temp.data());
  if (fd_ < 0) return Status::FromErrno(errno, target);
  temp_ = temp;
  return Status::Ok();
}

Status AtomicFile::Write(std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd_, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return Status::FromErrno(n < 0 ? errno : ENOSPC, target_);
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return Status::Ok();
}

Status AtomicFile::CopyFrom(int fd, std::uint64_t offset, std::uint64_t length) {
  char buf[65536];
  while (length > 0) {
    std::size_t want = length < sizeof buf ? static_cast<std::size_t>(length) : sizeof buf;
    ssize_t n = ::pread(fd, buf, want, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return Status::Error(err::kIoError, "archive ends early", target_);
    Status s = Write(std::string_view(buf, static_cast<std::size_t>(n)));
    if (!s.ok()) return s;
    offset += static_cast<std::uint64_t>(n);
    length -= static_cast<std::uint64_t>(n);
  }
  return Status::Ok();
}

Status AtomicFile::CopyFile(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return Status::FromErrno(errno, path);
  struct stat st;
  Status s = ::fstat(fd, &st) == 0 ? CopyFrom(fd, 0, static_cast<std::uint64_t>(st.st_size))
                                   : Status::FromErrno(errno, path);
  ::close(fd);
  return s;
}

Status AtomicFile::Commit() {
  struct stat st;
  mode_t mode = 0644;
  if (::stat(target_.c_str(), &st) == 0) mode = st.st_mode & 07777;
  if (::fchmod(fd_, mode) != 0 || ::fsync(fd_) != 0) return Status::FromErrno(errno, target_);
  int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0) return Status::FromErrno(errno, target_);
  if (::rename(temp_.c_str(), target_.c_str()) != 0) return Status::FromErrno(errno, target_);
  temp_.clear();
  return Status::Ok();
}

}  // namespace dz
