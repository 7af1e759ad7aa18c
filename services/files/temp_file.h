// The program's own temporary files. Each is made in the directory of the
// file it will become, under one pattern (".dizscout-" and six characters,
// a dot-file that no DOS view lists), and is held by an open-file-description
// lock for as long as this process has it open. A later run therefore tells
// the leftover of a killed run (nobody holds it) from a file a live station
// is writing, by the lock and never by its age, and removes only the first.
// Touches only its own temporary files and, when placed, the target.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "services/text/status.h"

namespace dz {

inline constexpr std::string_view kTempPrefix = ".dizscout-";

enum class Placing { kReplace, kNoReplace };

class TempFile {
 public:
  TempFile() = default;
  ~TempFile() { Discard(); }
  TempFile(TempFile&& other) noexcept;
  TempFile& operator=(TempFile&& other) noexcept;
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;

  // Makes a new empty temporary file in `dir`, open for reading and writing
  // and locked. kPathNotFound when the directory is missing.
  static Status Create(const std::string& dir, TempFile& out);
  // Gives the existing file `existing` a second name of the temporary
  // pattern in its own directory (a hard link), locked like any other: for
  // libraries that write their output beside the file they opened, so that
  // what they leave is recognisable too. kAccessDenied (or the host's
  // error) where links cannot be made; Discard removes only that name.
  static Status LinkTo(const std::string& existing, TempFile& out);

  int fd() const { return fd_; }
  const std::string& path() const { return path_; }
  bool is_open() const { return fd_ >= 0; }

  // Flushes the data to disk and gives the file the name `target` (in the
  // same directory), then the directory entry to disk. A temporary name that
  // still names the target's own file just goes. kReplace renames over
  // a file there; kNoReplace never replaces one (kFileExists, even when it
  // appears meanwhile). On success the temporary name is gone; on failure
  // it is still there and still ours.
  Status PlaceAs(const std::string& target, Placing placing);
  // Closes and removes the temporary file (nothing once placed).
  void Discard();

 private:
  int fd_ = -1;
  std::string path_;
};

// True for a name the program gives its temporary files, and for what other
// code makes from one (SQLite's "-journal", a library's own ".XXXXXX").
bool IsTempName(std::string_view name);

// Removes from `host_dir` the temporary files of this program that no live
// process holds. Returns how many it removed; a directory that cannot be read
// removes nothing.
int RemoveStaleTemps(const std::string& host_dir);
// The same over names of `host_dir` a listing already read (any names: only
// those of temporary files are looked at).
int RemoveStaleTemps(const std::string& host_dir, const std::vector<std::string>& names);

}  // namespace dz
