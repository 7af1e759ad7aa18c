// The command line of the built-in interpreter: a DOS-style tail split into
// words (double quotes group, "" inside them is one quote), with "> FILE",
// ">> FILE" and "> NUL" redirection, and the quoting that puts any name into
// such a line as exactly one word. Pure text work; touches no file.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dz {

struct Redirection {
  std::string target;  // as written; "NUL" (any case) discards
  bool append = false;
};

struct ParsedTail {
  std::vector<std::string> words;
  std::optional<Redirection> output;
  std::string error;  // not empty when the tail cannot be run

  bool ok() const { return error.empty(); }
};

// Splits a command tail. Unquoted ">" or ">>" starts a redirection whose
// target is the next word; "<" and "|" are refused (the interpreter has no
// input redirection or pipes), as are an unclosed quote and a second
// redirection.
ParsedTail ParseTail(std::string_view tail);

// `name` as one word of a command tail: trailing blanks removed, then put in
// double quotes (inner quotes doubled) when it is empty or holds anything
// but letters, digits and . _ - : \ / @ +, so that no character of it (& $ '
// ( ) % ^ ` blanks, quotes, > < |) can add to or change the command.
std::string QuoteArgument(std::string_view name);

// Host arguments rejoined as a tail that ParseTail splits back into the same
// words; a lone ">" or ">>" stays an operator.
std::string JoinArguments(const std::vector<std::string>& args);

// A whole program line "<COMSPEC> /C <tail>" taken apart: the interpreter
// (quoted or not) and the tail after "/C" (any case), both views into the
// line. Empty optional when the line has no "/C".
struct ProgramLine {
  std::string_view comspec;
  std::string_view tail;
};
std::optional<ProgramLine> SplitProgramLine(std::string_view line);

}  // namespace dz
