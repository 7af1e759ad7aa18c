// The safe end of every extraction, whatever the archive format: which stored
// member fills a requested name (its base name equal ignoring case, a member
// at the archive's root before one in a folder, regular members only), and
// how the chosen bytes land: under the requested name in the current
// directory, never along the member's path, at most the cap, through a
// temporary file renamed into place (or handed over in memory). Also the run
// of an archive helper in a scratch directory whose result is read back.
// Writes only the requested names in the current directory.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "services/command/command_io.h"
#include "services/command/helper_process.h"

namespace dz {

class MemberWishList {
 public:
  struct Wish {
    std::string name;         // requested name: what lands in the current directory
    std::string stored_name;  // the chosen member's name as stored
    bool chosen = false;
    bool at_root = false;
    std::string bytes;  // the chosen member's content, at most the cap
  };

  // Requested names; trailing blanks and any directory part are dropped.
  explicit MemberWishList(const std::vector<std::string>& names);

  // The wish that stored member `path` would serve better than its present
  // choice, or -1. `regular` is false for links, directories and devices.
  int Consider(std::string_view path, bool regular) const;
  void Choose(int wish, std::string stored_name, std::string bytes);
  // True when every wish holds a member from the root (nothing better can come).
  bool Complete() const;

  std::vector<Wish>& wishes() { return wishes_; }
  const std::vector<Wish>& wishes() const { return wishes_; }

  static bool IsAtRoot(std::string_view path);

 private:
  std::vector<Wish> wishes_;
};

enum class DeliverOutcome { kWritten, kTaken, kSkippedExisting, kFailed };

// Puts `bytes` under `name` in the current directory (or hands it to the
// context's take_member). An existing file of that name (ignoring case) is
// replaced only when `overwrite`; a directory or other non-file of that name
// is never replaced.
DeliverOutcome DeliverMember(CommandIo& io, std::string_view name, std::string_view bytes,
                             bool overwrite);

// Reads at most `cap` bytes of the regular file `path` (not following a
// final symlink); empty optional when it is missing or not a regular file.
std::optional<std::string> ReadRegularFile(const std::string& path, std::size_t cap);

// Runs an archive helper for one extraction: in a fresh scratch directory
// where `link_name` is a symbolic link to `archive`, with the file-size limit
// of the cap, and reads back the regular file `produced` it left there. The
// helper's output goes to `io`. Empty optional when it failed, timed out or
// produced nothing usable; a file cut by the size limit counts (at the cap).
std::optional<std::string> RunExtractionHelper(CommandIo& io, const std::string& archive,
                                               std::string_view link_name,
                                               const std::string& program,
                                               std::vector<std::string> args,
                                               std::string_view produced);

}  // namespace dz
