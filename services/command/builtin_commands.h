// The archivers the interpreter knows itself: PKUNZIP, PKZIP, ARJ and LHA
// (any case, ".EXE" or ".COM" allowed), with the verbs and switches an upload
// processor uses: extract named members (overwrite switches /O, /Y, /M), add
// files, move files in; and TAR -xf, which only extracts, from 7-Zip, RAR,
// TAR (plain or compressed) and CAB archives. They work in the current directory; see
// member_extract.h for what an extraction may write.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "services/command/command_io.h"

namespace dz {

// Exit codes of the built-in commands and of the interpreter.
namespace exit_code {
inline constexpr int kOk = 0;
inline constexpr int kWarning = 1;        // some members or files could not be written
inline constexpr int kBadCommand = 2;     // syntax, unknown switch, missing argument
inline constexpr int kBadArchive = 3;     // not an archive of the kind, or damaged
inline constexpr int kNothingFound = 11;  // no requested member in the archive
inline constexpr int kNothingToDo = 12;   // no file to add exists
inline constexpr int kTooCostly = 13;     // the archive met a limit of its decoding budget
inline constexpr int kTimedOut = 124;     // a spawned program was ended after TIMEOUT
inline constexpr int kNotFound = 127;     // no such command
}  // namespace exit_code

// What a built-in archiver says on its standard error when `archive` met
// the limit of its decoding budget that `limit` words; and the limit's words
// read back from such a line (from a command run in a process of its own),
// empty for any other line.
std::string TooCostlyMessage(std::string_view tool, std::string_view archive,
                             std::string_view limit);
std::string_view TooCostlyLimitIn(std::string_view line);

// True when `command` (the first word of a tail) is a built-in archiver.
bool IsBuiltinCommand(std::string_view command);

// Runs a built-in archiver; `args` are the words after the command.
int RunBuiltin(CommandIo& io, std::string_view command, std::span<const std::string> args);

}  // namespace dz
