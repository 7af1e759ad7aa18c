// The interactive set-up screen. It edits four RunSettings in place, hands F5
// to the pickers and the rule browse, and calls the finder at most once.

#include "shell/setup_screen.h"

#include <algorithm>
#include <string>
#include <string_view>

#include "services/dos/dos_path.h"
#include "services/forms/form.h"
#include "services/forms/message_box.h"
#include "services/text/fixed_text.h"

namespace dz {
namespace {

constexpr std::string_view kTitle =
    "DIZSCOUT - Grab either FILE_ID.DIZ or Description in Text Files";

enum Field { kSearchDirectory = 1, kExportFile, kImportSpec, kUseSmart, kOk, kCancel };

// Row 24 is free inside the frame: the keys the screen takes.
constexpr std::string_view kKeyLine =
    "F1 Help  F5 List  Ctrl+Enter/Ctrl+R Run  Ctrl+Esc/F10 Leave  Esc Back";

void AddFrame(Form& form) {
  const std::string top = "\xDB" + Repeat(0xDF, 78) + "\xDB";
  const std::string bottom = "\xDB" + Repeat(0xDC, 78) + "\xDB";
  form.Text(1, 1, top, Style::kFrame);
  form.Text(2, 1, "\xDB", Style::kFrame);
  form.Text(2, 80, "\xDB", Style::kFrame);
  form.Text(3, 1, bottom, Style::kFrame);
  for (int row = 4; row <= 24; ++row) {
    form.Text(row, 1, "\xDB", Style::kFrame);
    form.Text(row, 80, "\xDB", Style::kFrame);
  }
  form.Text(25, 1, bottom, Style::kFrame);
}

// True when the run found its search directory. Otherwise the operator is
// told, in a box, what was typed and which host path was tried.
bool SearchDirectoryWasFound(Forms& forms, const RunSummary& run, const RunSettings& settings) {
  if (run.missing_search_directory.empty()) return true;
  std::string text = std::string(kSearchDirectoryNotFound) +
                     std::string(TrimRight(settings.search_directory)) + " (" +
                     run.missing_search_directory + ")";
  MessageLines lines;
  for (std::string* line : {&lines.line1, &lines.line2, &lines.line3}) {
    std::string_view rest = TrimLeft(text);
    std::size_t take = std::min(rest.size(), kMessageLineWidth);
    // Broken at a blank where one is near the end, so words stay whole.
    if (take < rest.size()) {
      std::size_t blank = rest.substr(0, take + 1).find_last_of(' ');
      if (blank != std::string_view::npos && blank > take / 2) take = blank;
    }
    *line = std::string(rest.substr(0, take));
    text = std::string(rest.substr(take));
  }
  ShowMessageBox(forms, lines);
  return false;
}

}  // namespace

std::vector<std::string> SetupStartValues(const StartupValues& ini, RunSettings& settings) {
  settings.recheck = 1;
  settings.search_directory = Fit(CurrentDirectory(), RunSettings::kSearchDirectoryWidth);
  settings.export_file = FitZ("C:\\PCB\\MAIN\\PRIVATE.", RunSettings::kExportFileWidth);
  settings.import_spec = Fit("*.TXT", RunSettings::kImportSpecWidth);
  struct Word {
    std::string_view word;
    std::string* field;
    std::size_t width;
  };
  const Word words[] = {
      {"D", &settings.search_directory, RunSettings::kSearchDirectoryWidth},
      {"E", &settings.export_file, RunSettings::kExportFileWidth - 1},
      {"I", &settings.import_spec, RunSettings::kImportSpecWidth},
  };
  std::vector<std::string> too_long;
  for (const Word& w : words) {
    const std::string value = std::string(TrimRight(ini.FromSettings(w.word)));
    if (value.empty()) continue;
    if (value.size() > w.width) {
      // Never cut: the default stays and the operator is told.
      too_long.emplace_back(w.word);
      continue;
    }
    *w.field = w.field == &settings.export_file ? value : Fit(value, w.width);
  }
  const std::string smart = std::string(Trim(ini.FromSettings("S")));
  if (!smart.empty()) {
    const bool yes = UpperAZ(smart[0]) == 'Y' || StartsWithIgnoringCase(smart, "ON");
    settings.use_smart = yes ? "Y" : "N";
  }
  return too_long;
}

void RunSetupScreen(Forms& forms, RunSettings& settings,
                    const std::function<RunSummary()>& run_finder, const SetupActions& actions,
                    const StartupValues& ini) {
  Forms::HelpTopicScope help(forms, "SETUP");
  const std::vector<std::string> too_long = SetupStartValues(ini, settings);

  Form screen(forms, Rect::Full(), Frame::kNone);
  AddFrame(screen);
  screen.Text(2, 9, kTitle, Style::kTitle);
  screen.Prompt(5, 6, "Directory to Search?");
  screen.Entry(6, 9, "s60", settings.search_directory);
  screen.Text(7, 9, "Where the files that you have received are located.");
  screen.Prompt(8, 6, "&Export Descriptions to?");
  screen.Entry(9, 9, "s63", settings.export_file, TextStore::kTrimmed);
  screen.Text(10, 9, "The name of the text file/upload DIR file to place found");
  screen.Text(11, 9, "descriptions in. Press F5 for a file list.");
  screen.Prompt(12, 6, "Import from?");
  screen.Entry(13, 9, "s64", settings.import_spec);
  screen.Text(14, 9, "The name of the text file/capture file to search for descriptions");
  screen.Text(15, 9, "for files that do not contain a FILE_ID.DIZ. You can specify");
  screen.Text(16, 9, "a file mask here if you wish to search multiple files. I.E.");
  screen.Text(17, 9, "CR*.TXT will search CR000.TXT, CREDIT.TXT, and CRAMMED.TXT.");
  screen.Text(18, 9, "Press F5 for a file list.");
  screen.Prompt(19, 6, "Use Smart Directories?");
  screen.Radio(19, settings.use_smart, 1, {{"Yes", 30}, {"No", 40}});
  screen.Text(20, 9, "Press F5 to Add/Change Smart Directory Redirection.");
  screen.Button(22, 24, " &Ok |");
  screen.Button(22, 48, " &Cancel |");
  screen.Text(24, 3, kKeyLine, Style::kPrompt);
  screen.Open();
  if (CurrentDirectory().size() > RunSettings::kSearchDirectoryWidth) {
    // A path is never cut silently: the operator is told before anything runs.
    ShowMessageBox(forms, {"The current directory is longer than 60",
                           "characters; the directory to search shown is",
                           "cut. Type the directory to search."});
  }
  for (const std::string& word : too_long) {
    ShowMessageBox(forms, {"DIZSCOUT.INI's " + word + "= is longer than its field;",
                           "the screen shows the default instead.", ""});
  }

  for (;;) {
    forms.ClearAlerts();
    forms.AddAlert(key::kCtrlEnter);
    forms.AddAlert(key::kCtrlEsc);
    forms.AddAlert(key::kF5);
    AcceptResult r = screen.Accept();
    if (r.key == key::kCtrlEnter) {
      if (SearchDirectoryWasFound(forms, run_finder(), settings)) return;
      screen.Select(kSearchDirectory);  // the field to mend
      continue;
    }
    if (r.key == key::kCtrlEsc) return;
    switch (r.field) {
      case kSearchDirectory:
        if (r.key == key::kEsc) return;
        break;
      case kExportFile:
        if (r.key == key::kF5 && actions.export_picker) actions.export_picker();
        break;
      case kImportSpec:
        if (r.key == key::kF5 && actions.import_picker) actions.import_picker();
        break;
      case kUseSmart:
        if (r.key == key::kF5 && actions.rule_browse) actions.rule_browse();
        break;
      case kOk:
        if (SearchDirectoryWasFound(forms, run_finder(), settings)) return;
        screen.Select(kSearchDirectory);
        break;
      case kCancel:
        return;
      default:
        break;
    }
  }
}

}  // namespace dz
