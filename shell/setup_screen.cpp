// The interactive set-up screen. It edits four RunSettings in place, hands F5
// to the pickers and the rule browse, and calls the finder at most once.

#include "shell/setup_screen.h"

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

}  // namespace

void RunSetupScreen(Forms& forms, RunSettings& settings, const std::function<void()>& run_finder,
                    const SetupActions& actions) {
  settings.recheck = 1;
  settings.search_directory = Fit(CurrentDirectory(), RunSettings::kSearchDirectoryWidth);
  settings.export_file = FitZ("C:\\PCB\\MAIN\\PRIVATE.", RunSettings::kExportFileWidth);
  settings.import_spec = Fit("*.TXT", RunSettings::kImportSpecWidth);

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
  screen.Open();
  if (CurrentDirectory().size() > RunSettings::kSearchDirectoryWidth) {
    // A path is never cut silently: the operator is told before anything runs.
    ShowMessageBox(forms, {"The current directory is longer than 60",
                           "characters; the directory to search shown is",
                           "cut. Type the directory to search."});
  }

  for (;;) {
    forms.ClearAlerts();
    forms.AddAlert(key::kCtrlEnter);
    forms.AddAlert(key::kCtrlEsc);
    forms.AddAlert(key::kF5);
    AcceptResult r = screen.Accept();
    if (r.key == key::kCtrlEnter) {
      run_finder();
      return;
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
        run_finder();
        return;
      case kCancel:
        return;
      default:
        break;
    }
  }
}

}  // namespace dz
