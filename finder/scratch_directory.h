// The run's private scratch directory: a hidden directory inside the search
// directory (same file system, invisible to the DOS view) where archivers
// that write to disk, and the move of FILE_NFO.DIZ, do their work. An upload
// reaches it through a hard link (a symbolic link where linking is refused);
// an archive that an add or move replaced there is renamed back over the
// upload. So a file of the operator's in the search directory is never
// written or deleted, not even by a run that dies half way. Touches: its own
// directory, directories of this host's dead runs beside it, and the uploads
// put back.
#pragma once

#include <sys/stat.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "services/command/host_names.h"
#include "services/text/status.h"

namespace dz {

class ScratchDirectory {
 public:
  // Makes nothing yet.
  explicit ScratchDirectory(std::string search_dir);
  // Removes the directory with all it holds, if it was made.
  ~ScratchDirectory();
  ScratchDirectory(const ScratchDirectory&) = delete;
  ScratchDirectory& operator=(const ScratchDirectory&) = delete;

  // Makes the directory on the first call. On failure the status names it,
  // and every later call gives the same answer without trying again.
  Status Make();
  const std::string& path() const { return path_; }
  const std::string& search_dir() const { return search_dir_; }
  // Removes everything in it.
  void Empty();
  // The regular file named `name` ignoring case, at most `cap` bytes.
  std::optional<std::string> Read(std::string_view name, std::size_t cap) const;

 private:
  std::string search_dir_;
  std::string path_;
  bool tried_ = false;
  Status made_;
};

// An upload linked into the scratch directory for one archive's commands.
// The link is removed at the end; when `changes` (an add or move ran), an
// archive replaced there goes back over the upload first.
class ScratchLink {
 public:
  // `name` is the upload's DOS name; `names` finds it in another case.
  ScratchLink(ScratchDirectory& scratch, std::string_view name, DirectoryNames& names,
              bool changes);
  // Without PutBack only on ways out that ran no add or move: nothing to tell.
  ~ScratchLink() { (void)PutBack(); }
  ScratchLink(const ScratchLink&) = delete;
  ScratchLink& operator=(const ScratchLink&) = delete;

  bool ok() const { return ok_; }
  // Ends the visit (only the first call does anything). On failure to put a
  // changed archive back, the upload is as it was and the status says why.
  Status PutBack();

 private:
  std::string upload_;  // host path of the upload
  std::string link_;    // its link in the scratch directory
  struct stat before_ {};
  bool changes_;
  bool symlinked_ = false;
  bool ok_ = false;
  bool done_ = false;
};

// Removes the scratch directories of this host's runs that are gone from
// `search_dir`, among `names` (the directory's names a listing read).
void RemoveStaleScratch(const std::string& search_dir, const std::vector<std::string>& names);

}  // namespace dz
