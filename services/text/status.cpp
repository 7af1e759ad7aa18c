#include "services/text/status.h"

#include <cerrno>
#include <cstring>

namespace dz {

Status Status::FromErrno(int host_errno, std::string file) {
  int code = err::kIoError;
  switch (host_errno) {
    case ENOENT:
      code = err::kFileNotFound;
      break;
    case ENOTDIR:
      code = err::kPathNotFound;
      break;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
      code = err::kAccessDenied;
      break;
    case ENOMEM:
      code = err::kNoMemory;
      break;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      code = err::kDiskFull;
      break;
    case EEXIST:
      code = err::kFileExists;
      break;
    case ENAMETOOLONG:
    case EINVAL:
      code = err::kBadName;
      break;
    case EAGAIN:
      code = err::kSharing;
      break;
    default:
      break;
  }
  return Status::Error(code, std::strerror(host_errno), std::move(file));
}

}  // namespace dz
