// How the log's lines look where they leave the program's own screen:
// standard output and standard error of a run, and the log file that
// --log names. A line may get the date and time in front, and its CP437
// bytes are shown as UTF-8 when the locale asks for it; the listings and
// every other file the program writes keep their CP437. Touches only the
// log file it opened.
#pragma once

#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

#include "services/text/status.h"

namespace dz {

struct LogStyle {
  bool timestamps = false;  // "YYYY-MM-DD HH:MM:SS " (local time) before every line
  bool utf8 = false;        // bytes above 127 as the UTF-8 of their CP437 glyph
};

class LogOutput {
 public:
  void SetStyle(LogStyle style) { style_ = style; }
  const LogStyle& style() const { return style_; }

  // Opens `path` for appending (created when missing). On failure the
  // status names the file and nothing is opened.
  Status OpenFile(const std::string& path);
  bool has_file() const { return file_ != nullptr; }

  // `line` as it is shown outside the screen.
  std::string Shown(std::string_view line) const;
  // Appends a line already Shown to the log file, if one is open, and
  // flushes it: a run that is killed has logged what it did.
  void ToFile(std::string_view shown);

 private:
  struct Closer {
    void operator()(std::FILE* f) const { std::fclose(f); }
  };
  LogStyle style_;
  std::unique_ptr<std::FILE, Closer> file_;
};

// CP437 text as UTF-8: bytes below 128 stay as they are, the others become
// their glyph's character.
std::string Cp437AsUtf8(std::string_view text);

// True when the locale the environment names for characters (LC_ALL, else
// LC_CTYPE, else LANG) is a UTF-8 one.
bool LocaleIsUtf8();

}  // namespace dz
