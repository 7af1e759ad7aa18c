#include "services/settings/startup_values.h"

#include <cctype>
#include <utility>

#include "services/text/fixed_text.h"

namespace dz {

StartupValues::StartupValues(std::vector<std::string> command_words,
                             std::vector<std::string> settings_lines, Environment environment)
    : command_words_(std::move(command_words)),
      settings_lines_(std::move(settings_lines)),
      environment_(std::move(environment)) {}

std::string LookupDefinition(const std::vector<std::string>& lines, std::string_view name) {
  if (name.empty()) return {};
  for (const std::string& line : lines) {
    if (line.size() > name.size() && line[name.size()] == '=' &&
        StartsWithIgnoringCase(line, name)) {
      return line.substr(name.size() + 1);
    }
  }
  return {};
}

std::string StartupValues::Any(std::string_view name) const {
  for (const auto* lines : {&command_words_, &settings_lines_}) {
    std::string v = LookupDefinition(*lines, name);
    if (!v.empty()) return v;
  }
  return environment_ ? environment_(name) : std::string();
}

namespace {

bool Defines(const std::vector<std::string>& lines, std::string_view name) {
  for (const std::string& line : lines)
    if (line.size() > name.size() && line[name.size()] == '=' && StartsWithIgnoringCase(line, name))
      return true;
  return false;
}

}  // namespace

std::string StartupValues::FromSettings(std::string_view name) const {
  if (!name.empty() && Defines(overrides_, name)) return LookupDefinition(overrides_, name);
  return LookupDefinition(settings_lines_, name);
}

std::string StartupValues::FromCommand(std::string_view name) const {
  bool numeric = !name.empty();
  for (char c : name) numeric = numeric && std::isdigit(static_cast<unsigned char>(c));
  if (numeric) {
    auto n = static_cast<std::size_t>(TextToNumber(name));
    return n >= 1 && n <= command_words_.size() ? command_words_[n - 1] : std::string();
  }
  return LookupDefinition(command_words_, name);
}

std::string StartupValues::BuildCommandTail(const std::vector<std::string>& args) {
  std::string tail;
  for (const std::string& a : args) {
    if (!tail.empty()) tail += ' ';
    // Every character the split takes as a separator is quoted.
    if (a.find_first_of(" ,\t\"") == std::string::npos && !a.empty()) {
      tail += a;
      continue;
    }
    tail += '"';
    for (char c : a) {
      if (c == '"') tail += '"';
      tail += c;
    }
    tail += '"';
  }
  return tail;
}

std::vector<std::string> StartupValues::SplitCommandTail(std::string_view tail) {
  std::vector<std::string> words;
  std::size_t i = 0;
  auto separator = [](char c) { return c == ' ' || c == ',' || c == '\t'; };
  while (i < tail.size()) {
    while (i < tail.size() && separator(tail[i])) ++i;
    if (i >= tail.size()) break;
    std::string word;
    bool quoted = false;
    while (i < tail.size() && (quoted || !separator(tail[i]))) {
      char c = tail[i++];
      if (c != '"') {
        word += c;
      } else if (quoted && i < tail.size() && tail[i] == '"') {
        word += '"';  // "" inside quotes stands for one quote
        ++i;
      } else {
        quoted = !quoted;
      }
    }
    words.push_back(std::move(word));
  }
  return words;
}

std::vector<std::string> StartupValues::ParseSettingsText(std::string_view text) {
  constexpr std::size_t kMaxLine = 254;
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t nl = text.find('\n', start);
    std::size_t end = nl == std::string_view::npos ? text.size() : nl;
    std::string_view line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.emplace_back(line.substr(0, kMaxLine));
    if (nl == std::string_view::npos) break;
    start = nl + 1;
  }
  return lines;
}

}  // namespace dz
