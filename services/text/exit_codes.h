// The program's exit codes: one table for the whole program, printed by
// --help and the manual, so that a scheduler can tell success from failure.
#pragma once

namespace dz {

// Everything asked was done (files that have no description count as done).
inline constexpr int kExitDone = 0;
// The operator chose to end the program in a stop dialog.
inline constexpr int kExitEndedByOperator = 1;
// Nothing was started: settings missing or refused, the syntax screen, an
// unknown option, no usable terminal, a search directory that cannot be entered.
inline constexpr int kExitNotStarted = 2;
// A stop request or a signal ended the run; every finished entry is written.
inline constexpr int kExitInterrupted = 3;
// The run ended but some work was not done (each named in the log above the
// closing line): an entry not written, a message file or FILE_NFO.DIZ not
// added, a move not finished, an upload that could not be read, a listing or
// the command interpreter that could not be used.
inline constexpr int kExitNotAllDone = 4;
// Another station holds the search directory or the export listing (the
// sharing error's code).
inline constexpr int kExitInUse = 32;
// The rule file's key index is invalid and could not be rebuilt.
inline constexpr int kExitKeyIndexInvalid = 46;
// The rule file is not a rule file (record layout mismatch).
inline constexpr int kExitLayoutMismatch = 47;
// The rule file is damaged or cannot be read or written (the I/O error's code).
inline constexpr int kExitRuleFileDamaged = 90;

}  // namespace dz
