// What a caller hands the command interpreter for its runs: the time limit of
// spawned programs, how path texts become host paths, where output goes, the
// in-memory hand-off of extracted members and the notice about a COMSPEC that
// the built-in interpreter serves in its place.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "services/archive/archive_format.h"
#include "services/command/helper_process.h"

namespace dz {

struct ScannedArchive;  // archive_scan.h

// The most an extraction writes of one member; a larger member is cut there.
inline constexpr std::size_t kMemberCap = std::size_t{1} << 20;

struct CommandContext {
  // Seconds a spawned program may run (the settings word TIMEOUT).
  int timeout_seconds = 60;
  // Path text (DOS or native) to host path. Empty: ResolveHostPath, i.e. no
  // drive table, C: and rooted texts at the host root.
  std::function<std::string(std::string_view)> resolve_path;
  // Output of commands that is not redirected. Empty: the process's own
  // standard output and standard error.
  OutputSink output;
  // Offered every member an extraction would write, as (requested name,
  // bytes, at most kMemberCap). Returning true takes it: nothing is written to
  // disk for it, and the caller owns what it would have been. Empty: always
  // written. Only for callers in the same process as the interpreter.
  std::function<bool(std::string_view name, std::string_view bytes)> take_member;
  // Told when a COMSPEC that names COMMAND.COM, or nothing executable, is
  // served by the built-in interpreter; once per COMSPEC value and
  // interpreter object.
  std::function<void(std::string_view comspec)> comspec_fallback;
  // The built-in interpreter's executable. Empty: BuiltinInterpreterPath().
  std::string builtin_path;
  // The moment the decoding of the upload at hand must end: a caller that
  // gives each upload one TIMEOUT for all its lines says it here. Empty:
  // timeout_seconds from the start of each command.
  std::function<std::chrono::steady_clock::time_point()> upload_deadline;
  // Told, with the limit's words, when an extraction gave up an archive as
  // too costly to read (exit_code::kTooCostly).
  std::function<void(std::string_view limit)> too_costly;
  // Asked before an extraction reads the archive `archive` (a host path)
  // of `type` for `members` itself: true when `out` holds that scan, read
  // ahead of the command from the same, unchanged file. Empty: every
  // extraction reads its archive.
  std::function<bool(ArchiveType type, const std::string& archive,
                     const std::vector<std::string>& members, ScannedArchive& out)>
      scanned_ahead;
  // For tests: extraction cap.
  std::size_t member_cap = kMemberCap;
};

// The end of the present decoding's time (see upload_deadline).
inline std::chrono::steady_clock::time_point DecodeDeadline(const CommandContext& ctx) {
  if (ctx.upload_deadline) return ctx.upload_deadline();
  return std::chrono::steady_clock::now() + std::chrono::seconds(ctx.timeout_seconds);
}

}  // namespace dz
