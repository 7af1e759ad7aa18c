#include "services/command/command_line.h"

#include "services/text/fixed_text.h"

namespace dz {

namespace {

bool IsBlankChar(char c) { return c == ' ' || c == '\t'; }

bool IsPlainChar(char c) {
  if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
  switch (c) {
    case '.':
    case '_':
    case '-':
    case ':':
    case '\\':
    case '/':
    case '@':
    case '+':
      return true;
    default:
      return false;
  }
}

}  // namespace

ParsedTail ParseTail(std::string_view tail) {
  ParsedTail parsed;
  parsed.words.reserve(8);  // an archiver's line: the command, its switches and names
  std::string word;
  bool in_word = false;
  bool awaiting_target = false;
  bool append = false;

  auto finish_word = [&] {
    if (!in_word) return;
    if (awaiting_target) {
      parsed.output = Redirection{word, append};
      awaiting_target = false;
    } else {
      parsed.words.push_back(word);
    }
    word.clear();
    in_word = false;
  };

  std::size_t i = 0;
  while (i < tail.size()) {
    char c = tail[i];
    if (c == '"') {
      in_word = true;
      ++i;
      bool closed = false;
      while (i < tail.size()) {
        if (tail[i] == '"') {
          if (i + 1 < tail.size() && tail[i + 1] == '"') {
            word.push_back('"');
            i += 2;
            continue;
          }
          ++i;
          closed = true;
          break;
        }
        word.push_back(tail[i++]);
      }
      if (!closed) {
        parsed.error = "Unclosed quote";
        return parsed;
      }
      continue;
    }
    if (IsBlankChar(c)) {
      finish_word();
      ++i;
      continue;
    }
    if (c == '>') {
      finish_word();
      if (awaiting_target || parsed.output) {
        parsed.error = "Only one output redirection is allowed";
        return parsed;
      }
      append = i + 1 < tail.size() && tail[i + 1] == '>';
      i += append ? 2 : 1;
      awaiting_target = true;
      continue;
    }
    if (c == '<' || c == '|') {
      parsed.error = c == '<' ? "Input redirection is not supported" : "Pipes are not supported";
      return parsed;
    }
    in_word = true;
    word.push_back(c);
    ++i;
  }
  finish_word();
  if (awaiting_target) parsed.error = "Redirection without a file name";
  return parsed;
}

std::string QuoteArgument(std::string_view name) {
  std::string_view trimmed = TrimRight(name);
  bool plain = !trimmed.empty();
  for (char c : trimmed) plain = plain && IsPlainChar(c);
  if (plain) return std::string(trimmed);
  std::string quoted = "\"";
  for (char c : trimmed) {
    if (c == '"') quoted.push_back('"');
    quoted.push_back(c);
  }
  quoted.push_back('"');
  return quoted;
}

std::string JoinArguments(const std::vector<std::string>& args) {
  std::string tail;
  for (const auto& arg : args) {
    if (!tail.empty()) tail.push_back(' ');
    if (arg == ">" || arg == ">>") {
      tail += arg;
      continue;
    }
    // Not QuoteArgument: a word keeps its trailing blanks here, as given.
    bool plain = !arg.empty();
    for (char c : arg)
      plain = plain && c != ' ' && c != '\t' && c != '"' && c != '>' && c != '<' && c != '|';
    if (plain) {
      tail += arg;
      continue;
    }
    tail.push_back('"');
    for (char c : arg) {
      if (c == '"') tail.push_back('"');
      tail.push_back(c);
    }
    tail.push_back('"');
  }
  return tail;
}

std::optional<ProgramLine> SplitProgramLine(std::string_view line) {
  line = TrimLeft(line);
  std::string_view comspec;
  std::size_t rest = 0;
  if (!line.empty() && line[0] == '"') {
    auto close = line.find('"', 1);
    if (close == std::string_view::npos) return std::nullopt;
    comspec = line.substr(1, close - 1);
    rest = close + 1;
    while (rest < line.size() && IsBlankChar(line[rest])) ++rest;
    if (line.size() < rest + 2 || line[rest] != '/' || UpperAZ(line[rest + 1]) != 'C') {
      return std::nullopt;
    }
    rest += 2;
  } else {
    std::size_t at = std::string_view::npos;
    if (line.size() >= 2 && line[0] == '/' && UpperAZ(line[1]) == 'C' &&
        (line.size() == 2 || IsBlankChar(line[2]))) {
      return ProgramLine{{}, TrimLeft(line.substr(2))};
    }
    for (std::size_t i = 0; i + 2 < line.size(); ++i) {
      if (IsBlankChar(line[i]) && line[i + 1] == '/' && UpperAZ(line[i + 2]) == 'C' &&
          (i + 3 == line.size() || IsBlankChar(line[i + 3]))) {
        at = i;
        break;
      }
    }
    if (at == std::string_view::npos) return std::nullopt;
    comspec = TrimRight(line.substr(0, at));
    rest = at + 3;
  }
  return ProgramLine{comspec, TrimLeft(line.substr(rest))};
}

}  // namespace dz
