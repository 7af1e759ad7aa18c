// The service's own windows: the help window (the keys of every screen, then
// the text of the help file) and the stop dialog. They read the help file and
// nothing else.

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

#include "services/forms/form.h"
#include "services/forms/forms.h"
#include "services/text/exit_codes.h"
#include "services/text/fixed_text.h"
#include "services/text/program_exit.h"

namespace dz {
namespace {

std::filesystem::path ProgramDirectory() {
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return {};
  return exe.parent_path();
}

// `name` in `dir`, the exact name first, then ignoring the case of a to z.
std::filesystem::path FindIn(const std::filesystem::path& dir, const std::string& name) {
  std::error_code ec;
  if (dir.empty()) return {};
  auto exact = dir / name;
  if (std::filesystem::is_regular_file(exact, ec)) return exact;
  for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    if (EqualIgnoringCase(it->path().filename().string(), name) && it->is_regular_file(ec)) {
      return it->path();
    }
  }
  return {};
}

// A line "[TOPIC]" begins the section of a topic.
std::string_view SectionName(std::string_view line) {
  line = TrimRight(line);
  if (line.size() < 3 || line.front() != '[' || line.back() != ']') return {};
  return line.substr(1, line.size() - 2);
}

// The lines of `topic`'s section; the whole file (without its section
// lines) when it has no such section.
std::vector<std::string> Section(const std::vector<std::string>& file, const std::string& topic) {
  std::vector<std::string> out;
  bool in = false;
  for (const std::string& line : file) {
    if (std::string_view name = SectionName(line); !name.empty()) {
      in = !topic.empty() && UpperAZ(name) == UpperAZ(topic);
      continue;
    }
    if (in) out.push_back(line);
  }
  if (!out.empty()) {
    while (!out.empty() && IsBlank(out.back())) out.pop_back();
    return out;
  }
  for (const std::string& line : file) {
    if (SectionName(line).empty()) out.push_back(line);
  }
  return out;
}

std::vector<std::string> HelpText(const std::string& name, const std::string& topic) {
  std::vector<std::string> lines;
  if (name.empty()) return lines;
  std::filesystem::path found;
  auto program = ProgramDirectory();
  // As the settings file: the current directory first, then the program's.
  for (const auto& dir :
       {std::filesystem::current_path(), program, program / ".." / "share" / "dizscout"}) {
    found = FindIn(dir, name);
    if (!found.empty()) break;
  }
  std::ifstream in(found, std::ios::binary);
  if (found.empty() || !in) {
    lines.push_back("The help file " + name +
                    " was not found in the current directory or beside the program.");
    return lines;
  }
  std::string line;
  // Help files are plain CP437 text with CR LF or LF line ends.
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::string expanded;
    for (char c : line) {
      if (c == '\t') {
        expanded.append(8 - expanded.size() % 8, ' ');
      } else {
        expanded += c;
      }
    }
    lines.push_back(expanded);
  }
  return Section(lines, topic);
}

std::vector<std::string> SplitLines(std::string_view message) {
  std::vector<std::string> lines;
  std::string current;
  for (std::size_t i = 0; i < message.size(); ++i) {
    char c = message[i];
    if (c == '\n' || c == '\r') {
      // LF CR and CR LF pairs end one line.
      if (i + 1 < message.size() && (message[i + 1] == '\n' || message[i + 1] == '\r') &&
          message[i + 1] != c) {
        ++i;
      }
      lines.push_back(current);
      current.clear();
    } else {
      current += c;
    }
  }
  if (!TrimRight(current).empty()) lines.push_back(current);
  while (!lines.empty() && IsBlank(lines.back())) lines.pop_back();
  return lines;
}

// `line` in pieces of at most `width` characters, broken at blanks (the
// blanks at a break are dropped); a word longer than `width` is cut.
std::vector<std::string> WrapLine(std::string_view line, std::size_t width) {
  std::vector<std::string> pieces;
  std::string_view rest = TrimRight(line);
  while (rest.size() > width) {
    std::size_t blank = rest.find_last_of(' ', width);
    bool at_blank = blank != std::string_view::npos && !IsBlank(rest.substr(0, blank));
    std::size_t take = at_blank ? blank : width;
    pieces.emplace_back(TrimRight(rest.substr(0, take)));
    rest = rest.substr(take);
    if (at_blank) rest = TrimLeft(rest);
  }
  if (!rest.empty() || pieces.empty()) pieces.emplace_back(rest);
  return pieces;
}

}  // namespace

void Forms::ShowHelp(const std::string& topic) {
  if (headless()) return;
  std::vector<std::string> lines = HelpText(help_file_, topic.empty() ? help_topic_ : topic);
  constexpr int kRows = 21;
  constexpr int kCols = 76;
  constexpr int kTextRows = kRows - 4;
  constexpr int kWheelLines = 3;
  // Below the title band of rows 1 to 3 that every full screen has.
  Window w(*this, Rect::At(4, (kScreenCols - kCols) / 2 + 1, kRows, kCols), Frame::kBlock);
  // Declared after the window, so the cursor is back before the window's
  // closing redraw shows the screen.
  CursorHidden hidden(screen_);
  int top = 0;
  int last_top = std::max(0, static_cast<int>(lines.size()) - kTextRows);
  for (;;) {
    w.Write(2, 4, "Help", Style::kTitle);
    for (int r = 0; r < kTextRows; ++r) {
      std::size_t i = static_cast<std::size_t>(top + r);
      w.Write(3 + r, 3, Fit(i < lines.size() ? lines[i] : "", kCols - 4), Style::kWindow);
    }
    w.Write(kRows - 1, 3, Fit("Up, Down, PgUp, PgDn, wheel: scroll    Esc: close", kCols - 4),
            Style::kPrompt);
    Event e = NextEvent();
    switch (e.key) {
      case key::kUp:
        top = std::max(0, top - 1);
        break;
      case key::kDown:
        top = std::min(last_top, top + 1);
        break;
      case key::kWheelUp:
        top = std::max(0, top - kWheelLines);
        break;
      case key::kWheelDown:
        top = std::min(last_top, top + kWheelLines);
        break;
      case key::kPgUp:
        top = std::max(0, top - kTextRows);
        break;
      case key::kPgDn:
        top = std::min(last_top, top + kTextRows);
        break;
      case key::kHome:
        top = 0;
        break;
      case key::kEnd:
        top = last_top;
        break;
      case key::kEsc:
      case key::kEnter:
      case key::kF1:
      case key::kMouseClick:
        return;
      default:
        break;
    }
  }
}

bool Forms::StopDialog(std::string_view message) {
  std::vector<std::string> lines = SplitLines(message);
  if (unattended()) {
    for (const auto& line : lines) PrintError(line);
    return true;
  }
  // A long line is wrapped, not cut: its end is often the reason.
  constexpr std::size_t kTextWidth = 70;
  std::vector<std::string> wrapped;
  for (const auto& line : lines) {
    for (auto& piece : WrapLine(line, kTextWidth)) wrapped.push_back(std::move(piece));
  }
  lines = std::move(wrapped);
  std::size_t widest = 0;
  for (const auto& line : lines) widest = std::max(widest, line.size());
  int cols = std::max<int>(44, static_cast<int>(widest) + 6);
  int text_rows = std::max<int>(1, static_cast<int>(lines.size()));
  int rows = text_rows + 6;
  if (rows > kScreenRows) {
    lines.resize(kScreenRows - 6);
    text_rows = kScreenRows - 6;
    rows = kScreenRows;
  }
  bool go_on = true;
  {
    Form box(*this, Rect::Centred(rows, cols), Frame::kBlock);
    for (int i = 0; i < text_rows && i < static_cast<int>(lines.size()); ++i) {
      box.Text(2 + i, 4, lines[static_cast<std::size_t>(i)]);
    }
    int row = rows - 2;
    int go = box.Button(row, cols / 2 - 16, " &Go on |");
    int end = box.Button(row, cols / 2 + 2, " &End program |");
    box.EscLeaves();  // Esc goes on, whichever button has the cursor
    KeyCode saved_key = key_code_;
    box.Open();
    box.Select(go);
    for (;;) {
      AcceptResult r = box.Accept();
      if (r.field == go || r.key == key::kEsc) break;
      if (r.field == end && r.key != key::kEsc) {
        go_on = false;
        break;
      }
    }
    key_code_ = saved_key;
  }
  if (!go_on) EndProgram(kExitEndedByOperator);
  return true;
}

}  // namespace dz
