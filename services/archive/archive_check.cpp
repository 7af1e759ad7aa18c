#include "services/archive/archive_check.h"

#include <sys/stat.h>
#include <zip.h>

#include <cerrno>

#include "services/archive/arj_archive.h"
#include "services/archive/lzh_archive.h"

namespace dz {

namespace {

Status CheckZip(const std::string& path) {
  int code = 0;
  // Consistency checking compares every local header with the central directory.
  zip_t* za = zip_open(path.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &code);
  if (za == nullptr) {
    zip_error_t e;
    zip_error_init_with_code(&e, code);
    Status s =
        Status::Error(err::kLayoutMismatch,
                      std::string("damaged ZIP archive (") + zip_error_strerror(&e) + ")", path);
    zip_error_fini(&e);
    return s;
  }
  zip_discard(za);
  return Status::Ok();
}

}  // namespace

Status CheckArchiveForWriting(ArchiveKind kind, const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) {
    return errno == ENOENT ? Status::Ok() : Status::FromErrno(errno, path);
  }
  if (!S_ISREG(st.st_mode)) return Status::Error(err::kFileNotFound, "not a file", path);
  switch (kind) {
    case ArchiveKind::kZip:
      return CheckZip(path);
    case ArchiveKind::kArj:
      return CheckArjForWriting(path);
    case ArchiveKind::kLzh: {
      std::vector<LzhMember> members;
      if (!ReadLzhMembers(path, members))
        return Status::Error(err::kLayoutMismatch, "damaged LZH archive", path);
      return Status::Ok();
    }
  }
  return Status::Ok();
}

}  // namespace dz
