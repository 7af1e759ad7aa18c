// The syntax screen, its reasons and its DefaultsWindow. Reads the
// settings-file values through StartupValues and touches nothing but the
// screen.

#include "shell/syntax_screen.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "services/forms/form.h"
#include "services/text/fixed_text.h"

namespace dz {
namespace {

constexpr std::string_view kTitle =
    "DIZSCOUT - Import Descriptions from FILE_ID.DIZ or Captured Text";
constexpr int kTitleCol = 8;

// A text and its place on the screen. RunSyntaxScreen uses all three members, PrintHeadless only
// the text.
struct Placed {
  int row;
  int col;
  std::string_view text;
};

// The order matters to PrintHeadless, which prints the texts one after the other as they stand
// here and ignores their rows.
constexpr std::array<Placed, 7> kTexts = {{
    {6, 4, "SYNTAX:"},
    {8, 5, "DIZSCOUT INT=YES"},
    {9, 8, "will process files interactive and give you an opportunity to set up"},
    {10, 8, "your \"Smart Re-direction Keywords\""},
    {12, 5, "DIZSCOUT"},
    {13, 8, "will process files using the defaults set up in your DIZSCOUT.INI"},
    {14, 8, "file. See DIZSCOUT.DOC for complete information on setting this up."},
}};

// DefaultsLines looks the word up in the settings and puts the label straight after the value. The
// labels therefore start with a blank: a value of YES for S reads "YES SMART".
struct Default {
  std::string_view word;
  std::string_view label;
};

constexpr std::array<Default, 7> kDefaults = {{
    {"S", " SMART"},
    {"E", " EXPORT"},
    {"I", " IMPORT"},
    {"D", " DIRECTORY"},
    {"SPEC", " SPECIAL"},
    {"MSG", " MSG"},
    {"DIZ", " DIZ"},
}};

const std::string kBandTop = "\xDB" + Repeat(0xDF, 78) + "\xDB";
const std::string kBandBottom = "\xDB" + Repeat(0xDC, 78) + "\xDB";

// The block frame: the title band on rows 1 to 3, sides on rows 4 to 22, and
// the band again, without a title, on rows 23 to 25.
void AddFrame(Form& form) {
  for (int band : {1, 23}) {
    form.Text(band, 1, kBandTop, Style::kFrame);
    form.Text(band + 1, 1, "\xDB", Style::kFrame);
    form.Text(band + 1, 80, "\xDB", Style::kFrame);
    form.Text(band + 2, 1, kBandBottom, Style::kFrame);
  }
  for (int row = 4; row <= 22; ++row) {
    form.Text(row, 1, "\xDB", Style::kFrame);
    form.Text(row, 80, "\xDB", Style::kFrame);
  }
}

// The DefaultsWindow: opened over the syntax screen, closed by one key press,
// which is returned.
KeyCode ShowDefaults(Forms& forms, const StartupValues& values) {
  // The window lives until this function returns, and the key is read before that, so the values
  // stay on view until the operator presses something.
  Window window(forms, Rect::Full());
  window.Write(2, kTitleCol, kTitle, Style::kTitle);
  std::vector<std::string> lines = DefaultsLines(values);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    // Index 0 goes to row 3 and index 6 to row 9, right below the title in row 2.
    window.Write(3 + static_cast<int>(i), 8, lines[i], Style::kWindow);
  }
  return forms.WaitKey();
}

// Uses the same texts and sentences as the screen, without their positions. When no word is
// missing, ReasonSentences is empty and nothing goes to standard error.
void PrintHeadless(Forms& forms, const StartupValues& values, const SyntaxReasons& reasons) {
  forms.PrintLine(kTitle);
  for (const Placed& t : kTexts) forms.PrintLine(t.text);
  for (const std::string& line : DefaultsLines(values)) forms.PrintLine(line);
  for (const std::string& line : ReasonSentences(reasons)) forms.PrintError(line);
}

constexpr int kReasonCol = 4;
// Columns 4 to 79 (4 + 76 - 1), which leaves the frame's side in column 80 untouched.
constexpr std::size_t kReasonWidth = 76;

// The Ok button: on row 18; below the reasons when there are any, so that it
// never stands between them.
constexpr int kOkRow = 18;
constexpr int kOkRowBelowReasons = 22;

// The reasons inside the frame: the missing words on row 16, where the file
// was looked for from row 17 (wrapped at blanks, at most three rows), and
// what F8 does on row 20.
void AddReasons(Form& screen, const SyntaxReasons& reasons) {
  std::vector<std::string> sentences = ReasonSentences(reasons);
  if (sentences.empty()) return;
  screen.Text(16, kReasonCol, sentences[0], Style::kPrompt);
  int row = 17;
  std::string_view rest = sentences[1];
  while (!rest.empty() && row <= 19) {
    std::size_t take = std::min(rest.size(), kReasonWidth);
    if (take < rest.size()) {
      std::size_t blank = rest.substr(0, take + 1).find_last_of(' ');
      if (blank != std::string_view::npos && blank > 0) take = blank;
    }
    screen.Text(row++, kReasonCol, rest.substr(0, take));
    rest = TrimLeft(rest.substr(take));
  }
  screen.Text(20, kReasonCol, sentences[2]);
}

// Puts commas between the items and `last_glue` before the last one: with " and ", three items
// read "a, b and c", two "a and b", and one stands alone.
std::string Joined(const std::vector<std::string>& items, std::string_view last_glue) {
  std::string out;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += i + 1 == items.size() ? std::string(last_glue) : std::string(", ");
    out += items[i];
  }
  return out;
}

std::string WordWithMeaning(const std::string& word) {
  if (word == "I") return "I= (import from)";
  if (word == "E") return "E= (export to)";
  return word + "=";
}

}  // namespace

std::vector<std::string> DefaultsLines(const StartupValues& values) {
  std::vector<std::string> lines;
  for (const Default& d : kDefaults)
    lines.push_back(values.FromSettings(d.word) + std::string(d.label));
  return lines;
}

// The result has no sentence or three, in a fixed order: the missing words, the place of the
// settings file, the F8 hint. AddReasons picks them by index, so the order and the number must
// stay in step with it.
std::vector<std::string> ReasonSentences(const SyntaxReasons& reasons) {
  if (reasons.missing.empty()) return {};
  std::vector<std::string> words;
  for (const std::string& w : reasons.missing) words.push_back(WordWithMeaning(w));
  std::string where = reasons.read_from.empty()
                          ? "DIZSCOUT.INI was not found; it was looked for as " +
                                Joined(reasons.looked_for, " and ") + "."
                          : "DIZSCOUT.INI was read from " + reasons.read_from + ".";
  return {"DIZSCOUT.INI lacks " + Joined(words, " and ") + ".", where,
          "Press F8 to see the values DIZSCOUT.INI holds."};
}

void RunSyntaxScreen(Forms& forms, const StartupValues& values, const SyntaxReasons& reasons) {
  if (forms.headless()) {
    PrintHeadless(forms, values, reasons);
    return;
  }
  Forms::HelpTopicScope help(forms, "SYNTAX");
  forms.AddAlert(key::kCtrlEnter);
  forms.AddAlert(key::kCtrlEsc);
  Form screen(forms, Rect::Full(), Frame::kNone);
  AddFrame(screen);
  screen.Text(2, kTitleCol, kTitle, Style::kTitle);
  for (const Placed& t : kTexts) screen.Text(t.row, t.col, t.text);
  AddReasons(screen, reasons);
  screen.Button(reasons.missing.empty() ? kOkRow : kOkRowBelowReasons, 38, " &Ok |");
  screen.Open();
  forms.AddAlert(key::kF8);
  for (;;) {
    if (screen.Accept().key != key::kF8) return;
    if (ShowDefaults(forms, values) != key::kF8) return;
  }
}

}  // namespace dz
