// What changed in one directory while a run went through it, as the kernel
// tells it (inotify), so that a file of it is known unchanged without a stat.
// The kernel tells a write where it is made: through the file's name in this
// directory, by a process of this machine. So a name is vouched for only on a
// local file system (a share's other machines write unseen), and only for a
// file that has no other name (FileStamp::sole_name).
// When the kernel cannot be trusted to have told everything (no inotify, too
// many changes queued or remembered, the directory itself moved), no name is
// vouched for any more, and the caller looks at the file itself.
// Touches nothing.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_set>

#include "services/dos/file_stamp.h"
#include "services/files/file_descriptor.h"

namespace dz {

class DirectoryWatch {
 public:
  // The most names remembered as changed: beyond, none is vouched for.
  static constexpr std::size_t kMostChangedNames = 100000;

  // Watches nothing: no name is vouched for.
  DirectoryWatch() = default;
  // Watches `host_dir` from now on. Begin it before the look that the names
  // are to be vouched against.
  explicit DirectoryWatch(const std::string& host_dir);
  ~DirectoryWatch();
  DirectoryWatch(DirectoryWatch&& other) noexcept;
  DirectoryWatch& operator=(DirectoryWatch&& other) noexcept;

  // True while every change is known.
  bool watching() const { return watching_; }
  // True while watching and no file of the directory named `dos_name` in
  // any case (trailing blanks aside) was created, written, cut, had its
  // attributes changed, or was moved or removed since the watch began.
  bool Untouched(std::string_view dos_name);
  // Untouched(dos_name) for the file a stat saw as `seen`, when it had no
  // other name: then it is still that file. False for any other file.
  bool Vouches(std::string_view dos_name, const FileStamp& seen) {
    return seen.sole_name() && Untouched(dos_name);
  }

 private:
  // Takes in what the kernel has told since the last look.
  void Drain();

  UniqueFd fd_;
  bool watching_ = false;
  std::unordered_set<std::string> changed_;  // upper case
  std::string key_;                          // the name being looked up
};

}  // namespace dz
