#include "shell/start_options.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

#include "services/dos/dos_path.h"
#include "services/dos/environment.h"
#include "services/settings/settings_words.h"
#include "services/text/exit_codes.h"
#include "shell/usage.h"

namespace dz {

namespace {

std::optional<std::string> ReadWhole(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  if (!f) return std::nullopt;
  std::ostringstream text;
  text << f.rdbuf();
  if (f.bad()) return std::nullopt;
  return text.str();
}

// DIZSCOUT.INI from the current directory, else from the program's own;
// `where` learns the paths tried and the one read, for the syntax screen.
std::vector<std::string> FindSettingsFile(SyntaxReasons& where) {
  DriveTable native;
  for (const std::string& dir : {CurrentDirectory(), ProgramDirectory()}) {
    std::string path = ResolvePath(native, JoinPath(dir, "DIZSCOUT.INI"));
    where.looked_for.push_back(path);
    std::optional<std::string> text = ReadWhole(path);
    if (!text) continue;
    where.read_from = path;
    return StartupValues::ParseSettingsText(*text);
  }
  return {};
}

}  // namespace

std::optional<int> PrepareStart(const std::vector<std::string>& args, ProgramState& program,
                                StartOptions& start) {
  ParsedOptions parsed = ParseOptions(args);
  if (!parsed.error.empty()) {
    std::cerr << "dizscout: " << parsed.error << "; nothing was done.\n\n" << UsageText();
    return kExitNotStarted;
  }
  start.options = std::move(parsed.options);
  const ProgramOptions& o = start.options;

  std::vector<std::string> lines;
  if (o.config_file) {
    // A settings file named on purpose and not there must not mean an empty one.
    std::optional<std::string> text = ReadWhole(*o.config_file);
    if (!text) {
      std::cerr << "dizscout: the settings file " << *o.config_file
                << " given with --config cannot be read; nothing was done.\n";
      return kExitNotStarted;
    }
    start.settings_file.looked_for.push_back(*o.config_file);
    start.settings_file.read_from = *o.config_file;
    lines = StartupValues::ParseSettingsText(*text);
  } else {
    lines = FindSettingsFile(start.settings_file);
  }
  // Absolute: the run changes the current directory.
  if (!start.settings_file.read_from.empty())
    program.settings_file = std::filesystem::absolute(start.settings_file.read_from).string();

  std::vector<std::string> words =
      StartupValues::SplitCommandTail(StartupValues::BuildCommandTail(o.words));
  std::vector<std::string> overrides = SettingsWordsOf(words);
  program.values = StartupValues(std::move(words), std::move(lines), EnvironmentValue);
  program.values.OverrideSettings(std::move(overrides));

  program.dry_run = o.dry_run;
  start.log.SetStyle(LogStyle{o.timestamps, LocaleIsUtf8()});
  if (o.log_file) {
    Status s = start.log.OpenFile(*o.log_file);
    if (!s.ok()) {
      std::cerr << "dizscout: the log file " << *o.log_file << " cannot be opened: " << s.text()
                << "; nothing was done.\n";
      return kExitNotStarted;
    }
    program.log_file = std::filesystem::absolute(*o.log_file).string();
  }
  if (o.report_file) {
    // Written at the end, beside itself: a directory that will not take it
    // is told now, before anything is done.
    std::filesystem::path report = std::filesystem::absolute(*o.report_file);
    std::error_code ec;
    if (!std::filesystem::is_directory(report.parent_path(), ec) ||
        ::access(report.parent_path().c_str(), W_OK) != 0) {
      std::cerr << "dizscout: the report " << *o.report_file
                << " cannot be written there; nothing was done.\n";
      return kExitNotStarted;
    }
    program.report_file = report.string();
  }
  return std::nullopt;
}

}  // namespace dz
