#include "services/files/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "services/files/file_descriptor.h"
#include "services/files/host_files.h"

namespace dz {

Status AtomicFile::Open(const std::string& target) {
  target_ = target;
  Status s = TempFile::Create(SplitHostPath(target).dir, temp_);
  return s.ok() ? s : s.WithFile(target);
}

Status AtomicFile::Write(std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(temp_.fd(), bytes.data(), bytes.size());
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
  const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (!fd.ok()) return Status::FromErrno(errno, path);
  struct stat st;
  return ::fstat(fd.get(), &st) == 0 ? CopyFrom(fd.get(), 0, static_cast<std::uint64_t>(st.st_size))
                                     : Status::FromErrno(errno, path);
}

Status AtomicFile::Commit() {
  struct stat st;
  mode_t mode = 0644;
  if (::stat(target_.c_str(), &st) == 0) mode = st.st_mode & 07777;
  if (::fchmod(temp_.fd(), mode) != 0) return Status::FromErrno(errno, target_);
  return temp_.PlaceAs(target_, Placing::kReplace);
}

}  // namespace dz
