#include "services/settings/settings_words.h"

#include <array>

#include "services/text/fixed_text.h"

namespace dz {

namespace {

constexpr std::array<std::string_view, 21> kWords = {
    "D",       "I",       "E",      "S",        "R",         "DIZ",      "MSG",
    "SPEC",    "LIMIT",   "FILTER", "GONE",     "SKIPEXT",   "README",   "NODIZ",
    "TIMEOUT", "COMSPEC", "DEBUG",  "DEBUGDIZ", "DEBUGGONE", "DEBUGEXT", "DEBUGRM"};

bool IsNameCharacter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

bool IsName(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text)
    if (!IsNameCharacter(c)) return false;
  return true;
}

std::string_view TrimBlanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

}  // namespace

bool IsSettingsWord(std::string_view name) {
  std::string upper = UpperAZ(name);
  for (std::string_view w : kWords)
    if (upper == w) return true;
  return upper.size() == 7 && upper.starts_with("DRIVE_") && upper[6] >= 'A' && upper[6] <= 'Z';
}

std::vector<std::string> SettingsWordsOf(const std::vector<std::string>& command_words) {
  std::vector<std::string> out;
  for (const std::string& word : command_words) {
    std::size_t eq = word.find('=');
    if (eq != std::string::npos && IsSettingsWord(std::string_view(word).substr(0, eq)))
      out.push_back(word);
  }
  return out;
}

std::vector<std::string> IneffectiveSettingsLines(const std::vector<std::string>& lines,
                                                  std::string_view file) {
  if (file.empty()) file = "DIZSCOUT.INI";
  std::vector<std::string> out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    std::string_view line = lines[i];
    std::size_t eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    std::string_view typed = line.substr(0, eq);
    std::string_view name = TrimBlanks(typed);
    if (!IsName(name)) continue;
    std::string why;
    if (name.size() != typed.size())
      why = "BLANK BEFORE =";
    else if (UpperAZ(name) == "INT")
      why = "INT: COMMAND LINE ONLY";
    else if (!IsSettingsWord(name))
      why = "UNKNOWN WORD";
    else
      continue;
    out.push_back(std::string(file) + " LINE " + std::to_string(i + 1) + " DEFINES NOTHING (" +
                  why + "): " + std::string(TrimRight(line)));
  }
  return out;
}

}  // namespace dz
