// Host names for the interpreter's file arguments: DOS names are
// case-insensitive, so an existing host file whose name differs only in the
// case of a to z is the file meant. Used when the caller hands no resolver of
// its own (the program passes the DOS layer's, with its drive table). Reads
// directories only.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "services/dos/dos_path.h"  // FindIgnoringCase

namespace dz {

// The names of one directory, kept current through inotify, so that looking
// a name up ignoring case does not read a directory of ten thousand uploads
// on every call. Answers as FindIgnoringCase does; falls back to it when
// the directory cannot be watched.
class DirectoryNames {
 public:
  DirectoryNames() = default;
  ~DirectoryNames();
  DirectoryNames(DirectoryNames&& other) noexcept;
  DirectoryNames& operator=(DirectoryNames&& other) noexcept;
  DirectoryNames(const DirectoryNames&) = delete;
  DirectoryNames& operator=(const DirectoryNames&) = delete;

  std::string Find(const std::string& dir, std::string_view name);

 private:
  bool Watch(const std::string& dir);
  bool Drain();  // false when the names must be read again
  void Close();

  int fd_ = -1;
  std::uint64_t dev_ = 0, ino_ = 0;
  std::multimap<std::string, std::string> by_upper_;  // upper-cased name -> name
};

// Host path of a path text without a drive table: '\' and '/' separate, a
// drive letter or a leading separator starts at the host root, anything else
// is relative to the current directory; every existing component is matched
// ignoring case, missing ones keep the case given; "NAME." means NAME and
// trailing blanks are ignored.
std::string ResolveHostPath(std::string_view text);

}  // namespace dz
