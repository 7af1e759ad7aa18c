#include "services/files/host_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "services/files/file_descriptor.h"

namespace dz {

namespace {

// Reads up to `size` bytes; fewer only at the end. -1 on error.
ssize_t ReadFull(int fd, char* buf, std::size_t size) {
  std::size_t got = 0;
  while (got < size) {
    const ssize_t n = ::read(fd, buf + got, size - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -1;
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  return static_cast<ssize_t>(got);
}

}  // namespace

HostPathParts SplitHostPath(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return {".", std::string(path)};
  return {slash == 0 ? "/" : std::string(path.substr(0, slash)),
          std::string(path.substr(slash + 1))};
}

std::string JoinHostPath(std::string_view dir, std::string_view name) {
  std::string out(dir);
  if (out.empty() || out.back() != '/') out += '/';
  out += name;
  return out;
}

bool SameContents(const std::string& a, const std::string& b) {
  const UniqueFd fa(::open(a.c_str(), O_RDONLY | O_CLOEXEC));
  const UniqueFd fb(::open(b.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fa.ok() || !fb.ok()) return false;
  struct stat sa {};
  struct stat sb {};
  if (::fstat(fa.get(), &sa) != 0 || ::fstat(fb.get(), &sb) != 0) return false;
  if (!S_ISREG(sa.st_mode) || !S_ISREG(sb.st_mode) || sa.st_size != sb.st_size) return false;
  static constexpr std::size_t kChunk = 64 * 1024;
  std::string ba(kChunk, '\0');
  std::string bb(kChunk, '\0');
  for (;;) {
    const ssize_t na = ReadFull(fa.get(), ba.data(), kChunk);
    const ssize_t nb = ReadFull(fb.get(), bb.data(), kChunk);
    if (na < 0 || nb < 0 || na != nb) return false;
    if (na == 0) return true;
    if (std::memcmp(ba.data(), bb.data(), static_cast<std::size_t>(na)) != 0) return false;
  }
}

bool ReadFullyAt(int fd, std::uint64_t offset, void* buf, std::size_t n) {
  auto* bytes = static_cast<unsigned char*>(buf);
  std::size_t have = 0;
  while (have < n) {
    const ssize_t got = ::pread(fd, bytes + have, n - have, static_cast<off_t>(offset + have));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    have += static_cast<std::size_t>(got);
  }
  return true;
}

}  // namespace dz
