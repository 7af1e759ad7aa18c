// The start-up value lookup: a named value from the command words, the
// settings file DIZSCOUT.INI and the environment. A word or line NAME=value
// defines NAME (the name matched ignoring the case of a to z); the first
// definition wins; blanks before the equals sign define nothing.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace dz {

class StartupValues {
 public:
  using Environment = std::function<std::string(std::string_view)>;

  StartupValues() = default;
  StartupValues(std::vector<std::string> command_words, std::vector<std::string> settings_lines,
                Environment environment);

  // Command words, then the settings file, then the environment.
  std::string Any(std::string_view name) const;
  // The settings file only; settings words given on the command line (see
  // OverrideSettings) come before its lines.
  std::string FromSettings(std::string_view name) const;
  // The command words only; a decimal name n gives the n-th word itself.
  std::string FromCommand(std::string_view name) const;

  const std::vector<std::string>& command_words() const { return command_words_; }
  // The settings file's own lines, without the command line's.
  const std::vector<std::string>& settings_lines() const { return settings_lines_; }

  // NAME=value words that FromSettings finds before the settings file's
  // lines, first match winning (an empty value too: the command line said so).
  void OverrideSettings(std::vector<std::string> words) { overrides_ = std::move(words); }

  // The DOS command tail rebuilt from host arguments: joined by blanks, an
  // argument holding a blank, tab, comma or double quote put in double quotes
  // with inner quotes doubled.
  static std::string BuildCommandTail(const std::vector<std::string>& args);
  // The tail split into words at blanks and commas; quoted words may hold
  // both, and "" inside them stands for one quote.
  static std::vector<std::string> SplitCommandTail(std::string_view tail);
  // Lines of a settings file: each read whole up to 254 characters (the line
  // end removed, nothing else trimmed). CR LF, LF, or no final line end.
  static std::vector<std::string> ParseSettingsText(std::string_view text);

 private:
  std::vector<std::string> command_words_;
  std::vector<std::string> settings_lines_;
  std::vector<std::string> overrides_;
  Environment environment_;
};

// Value of NAME=value among `lines`, first match winning; empty when undefined.
std::string LookupDefinition(const std::vector<std::string>& lines, std::string_view name);

}  // namespace dz
