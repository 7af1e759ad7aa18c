// The options that stand beside the DOS-era command words: words beginning
// with "-" (--config FILE, --log FILE, --timestamps, --dry-run, --report FILE). Every other word is
// a command word and is passed on untouched; "--" ends the options, so a command word may begin
// with "-" after it. A word beginning with "-" that is not an option is refused, and nothing is
// done.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace dz {

struct ProgramOptions {
  std::optional<std::string> config_file;  // --config: the settings file to read
  std::optional<std::string> log_file;     // --log: the log is appended to it too
  bool timestamps = false;                 // --timestamps: a date and time before every line
  bool dry_run = false;                    // --dry-run: decide everything, change nothing
  std::optional<std::string> report_file;  // --report: one JSON object per upload and the run
  std::vector<std::string> words;          // the command words, in order, options taken out
};

struct ParsedOptions {
  ProgramOptions options;
  std::string error;  // empty when the arguments were understood
};

// Takes the options out of the host's arguments (without the program name).
// Both "--config FILE" and "--config=FILE" are understood; an option given
// twice is refused.
ParsedOptions ParseOptions(const std::vector<std::string>& args);

}  // namespace dz
