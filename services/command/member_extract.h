// The safe end of every extraction, whatever the archive format: how the
// members the wish list (services/archive/member_wish_list.h) chose land: under the requested name
// in the current directory, never along the member's path, at most the cap, through a temporary
// file renamed into place (or handed over in memory). Also the run of an archive helper in a
// scratch directory whose result is read back. Writes only the requested names in the current
// directory.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "services/archive/member_wish_list.h"
#include "services/command/command_io.h"
#include "services/command/helper_process.h"

namespace dz {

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
