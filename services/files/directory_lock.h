// One run at a time over a directory, between stations and processes: an
// open-file-description write lock on a lock file of the program's own name
// in the directory (".dizscout.lock", a dot-file, so no DOS view lists it).
// A station that dies releases the lock with its descriptor; the file itself
// goes when the lock is let go. Touches only that lock file.
#pragma once

#include <string>

#include "services/text/status.h"

namespace dz {

inline constexpr const char* kDirectoryLockName = ".dizscout.lock";

class DirectoryLock {
 public:
  DirectoryLock() = default;
  ~DirectoryLock() { Release(); }
  DirectoryLock(DirectoryLock&& other) noexcept;
  DirectoryLock& operator=(DirectoryLock&& other) noexcept;
  DirectoryLock(const DirectoryLock&) = delete;
  DirectoryLock& operator=(const DirectoryLock&) = delete;

  // Takes the lock of `host_dir` without waiting. On success `out` holds it.
  // Fails with kSharing while another process (or another lock object of
  // this one) holds it, kPathNotFound for a missing directory, and with the
  // host's error when the lock file cannot be made (a read-only directory:
  // kAccessDenied).
  static Status Take(const std::string& host_dir, DirectoryLock& out);
  bool held() const { return fd_ >= 0; }
  // Removes the lock file and lets go of the lock.
  void Release();

 private:
  int fd_ = -1;
  std::string path_;
};

}  // namespace dz
