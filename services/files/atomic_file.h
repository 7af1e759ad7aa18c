// A file written beside its target and renamed over it only when complete, so
// that readers see the old content or the new, never a part, and a failure
// leaves the target byte for byte as it was. The temporary file is one of
// the program's own (services/files/temp_file.h), which a later run removes
// when a kill left it. Touches only that file and, on Commit, the target.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "services/files/temp_file.h"
#include "services/text/status.h"

namespace dz {

class AtomicFile {
 public:
  AtomicFile() = default;
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;

  // Starts a temporary file in the directory of `target`.
  Status Open(const std::string& target);
  Status Write(std::string_view bytes);
  // Appends `length` bytes of file `fd` from `offset`.
  Status CopyFrom(int fd, std::uint64_t offset, std::uint64_t length);
  // Appends the whole of file `path`.
  Status CopyFile(const std::string& path);
  // Flushes to disk and renames over the target, keeping the target's
  // permission bits when it exists.
  Status Commit();

 private:
  std::string target_;
  TempFile temp_;
};

}  // namespace dz
