#include "services/archive/archive_check.h"

#include <sys/stat.h>

#include <cerrno>

namespace dz {

Status CheckArchiveForWriting(ArchiveType type, const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) {
    return errno == ENOENT ? Status::Ok() : Status::FromErrno(errno, path);
  }
  if (!S_ISREG(st.st_mode)) return Status::Error(err::kFileNotFound, "not a file", path);
  const ArchiveFormat* format = FormatFor(type);
  return format != nullptr ? format->CheckHeaders(path) : Status::Ok();
}

}  // namespace dz
