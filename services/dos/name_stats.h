// The type, size and stamp of many names of one open directory, looked up by a few
// threads at once: a directory of thousands of uploads costs the file system
// one lookup per name, and a single thread waits out each in turn. Only
// stats; touches nothing.
#pragma once

#include <cstdint>
#include <vector>

#include "services/dos/file_stamp.h"

namespace dz {

enum class NameKind : unsigned char { kGone, kRegular, kDirectory, kOther };

struct NameStat {
  NameKind kind = NameKind::kGone;
  std::int64_t size = 0;
  FileStamp stamp;
};

// fstatat(dir_fd, name, AT_SYMLINK_NOFOLLOW) for each of `names`, in their
// order; a name that cannot be looked up (gone meanwhile) is kGone, a link
// kOther.
std::vector<NameStat> StatNames(int dir_fd, const std::vector<const char*>& names);

}  // namespace dz
