// The picker's window and its accept loop. It reads directories, changes the
// current directory, shows message boxes and, on Ok, writes one setting of
// the RunSettings.
#include "picker/file_picker.h"

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "picker/picker_listing.h"
#include "picker/picker_names.h"
#include "picker/picker_path.h"
#include "services/dos/dos_path.h"
#include "services/forms/form.h"
#include "services/forms/message_box.h"
#include "services/text/fixed_text.h"

namespace dz {
namespace {

enum Field { kMask = 1, kDirectory, kFiles, kDirectories, kOk, kCancel };

// A whole 8.3 pattern: CR*.TXT, ????????.???
constexpr std::size_t kMaskWidth = 12;
constexpr std::size_t kDirectoryColumns = 30;
// Not centred: to the right, clear of the labels of the fields it fills.
constexpr int kTop = 6;
constexpr int kLeft = 29;

struct Variant {
  std::string_view start_mask;
  bool starts_in_main;      // \PCB\MAIN on the current drive
  std::size_t limit;        // characters the setting holds
  std::string_view holder;  // the setting, as messages name it
};

constexpr Variant kExport{"*.", true, RunSettings::kExportFileWidth - 1, "export file"};
constexpr Variant kImport{"*.*", false, RunSettings::kImportSpecWidth, "import setting"};

// Makes the directory current at construction current again when it dies.
class CurrentDirectoryKeeper {
 public:
  CurrentDirectoryKeeper() : start_(CurrentDirectory()) {}
  ~CurrentDirectoryKeeper() {
    if (!start_.empty()) (void)ChangeToHostDirectory(start_);
  }
  CurrentDirectoryKeeper(const CurrentDirectoryKeeper&) = delete;
  CurrentDirectoryKeeper& operator=(const CurrentDirectoryKeeper&) = delete;

  const std::string& start() const { return start_; }

 private:
  std::string start_;
};

std::string Message(std::string_view text) { return CutAtEnd(ShownText(text), kMessageLineWidth); }

class FilePicker {
 public:
  FilePicker(Forms& forms, const DriveTable& drives, const Variant& variant)
      : forms_(forms), drives_(drives), variant_(variant) {}

  // The path chosen with Ok; nothing on Cancel or when nothing can be listed.
  std::optional<std::string> Run();

 private:
  // The start place: true when a directory could be listed there.
  bool Open(const std::string& start);
  // Lists the current directory, keeping what is shown when it cannot be read.
  bool Scan();
  void EnterDirectory(Form& form, PickerEntry entry);  // a copy: the scan replaces the lists
  std::optional<std::string> Choose(Form& form);
  void Show(const std::string& host_dir, PickerListing listing);

  Forms& forms_;
  const DriveTable& drives_;
  const Variant& variant_;
  std::string mask_ = Fit("", kMaskWidth);
  std::string host_dir_;
  std::string shown_dir_;
  PickerListing listing_;
  std::vector<std::string> file_rows_;
  std::vector<std::string> directory_rows_;
};

void FilePicker::Show(const std::string& host_dir, PickerListing listing) {
  host_dir_ = host_dir;
  listing_ = std::move(listing);
  shown_dir_ = CutAtStart(ShownText(PickerDirectoryText(drives_, host_dir_)), kDirectoryColumns);
  file_rows_.clear();
  for (const PickerEntry& e : listing_.files) file_rows_.push_back(e.shown);
  directory_rows_.clear();
  for (const PickerEntry& e : listing_.directories) directory_rows_.push_back(e.shown);
}

bool FilePicker::Scan() {
  const std::string here = CurrentDirectory();
  PickerListing listing = ListForPicker(here, mask_);
  if (!listing.status.ok()) {
    ShowMessageBox(forms_,
                   {"This directory cannot be listed:",
                    CutAtStart(ShownText(PickerDirectoryText(drives_, here)), kMessageLineWidth),
                    Message(listing.status.text())});
    return false;
  }
  Show(here, std::move(listing));
  return true;
}

bool FilePicker::Open(const std::string& start) {
  if (variant_.starts_in_main && ChangeDirectory(drives_, "\\PCB\\MAIN").ok()) {
    const std::string main = CurrentDirectory();
    PickerListing listing = ListForPicker(main, mask_);
    if (listing.status.ok()) {
      Show(main, std::move(listing));
      return true;
    }
    (void)ChangeToHostDirectory(start);
  }
  return Scan();
}

void FilePicker::EnterDirectory(Form& form, PickerEntry entry) {
  const std::size_t slash = host_dir_.find_last_of('/');
  std::string target;
  if (entry.parent) {
    target = slash == 0 || slash == std::string::npos ? "/" : host_dir_.substr(0, slash);
  } else {
    target = host_dir_ == "/" ? "/" + entry.host_name : host_dir_ + "/" + entry.host_name;
  }
  Status s = ChangeToHostDirectory(target);
  if (!s.ok()) {
    ShowMessageBox(forms_,
                   {"This directory cannot be opened:",
                    CutAtEnd(ShownName(entry.host_name), kMessageLineWidth), Message(s.text())});
    return;
  }
  if (!Scan()) {
    (void)ChangeToHostDirectory(host_dir_);  // the lists still show it
    return;
  }
  form.Redraw();
  form.Select(kFiles, 1);
  form.Select(kDirectories, 1);
}

std::optional<std::string> FilePicker::Choose(Form& form) {
  const int row = form.ListRow(kFiles);
  if (row < 1 || listing_.files[static_cast<std::size_t>(row - 1)].no_match) {
    ShowMessageBox(forms_, {"No file here matches the mask " + std::string(TrimRight(mask_)) + ".",
                            "Change the mask, or choose another", "directory from the list."});
    form.Select(kDirectories);
    return std::nullopt;
  }
  const PickerEntry& file = listing_.files[static_cast<std::size_t>(row - 1)];
  std::string path = ChosenPathText(drives_, host_dir_, file);
  if (path.empty()) {
    ShowMessageBox(forms_, {"The path of this file cannot be written so",
                            "that the run finds the file again.", "Choose another file."});
    return std::nullopt;
  }
  if (path.size() > variant_.limit) {
    ShowMessageBox(forms_,
                   {"The path chosen is " + std::to_string(path.size()) + " characters long;",
                    "the " + std::string(variant_.holder) + " holds at most " +
                        std::to_string(variant_.limit) + ".",
                    "Choose a file on a shorter path."});
    return std::nullopt;
  }
  return path;
}

std::optional<std::string> FilePicker::Run() {
  CurrentDirectoryKeeper keeper;
  mask_ = Fit(variant_.start_mask, kMaskWidth);
  if (!Open(keeper.start())) return std::nullopt;

  Form form(forms_, Rect::At(kTop, kLeft, 16, 50), Frame::kBlock);
  form.Prompt(3, 4, "File &Mask:");
  form.Entry(3, 14, "s12", mask_);
  form.Text(5, 4, "Directory:");
  form.Display(5, 14, "s30", shown_dir_);
  form.Prompt(7, 4, "Files");
  form.List(8, 4, 8, static_cast<int>(kPickerListColumns), file_rows_);
  form.Prompt(7, 20, "Directories");
  form.List(8, 20, 8, static_cast<int>(kPickerListColumns), directory_rows_);
  form.Button(10, 38, "   &Ok   |");
  form.Button(13, 38, " &Cancel |");
  form.Text(15, 38, "F1 Help", Style::kPrompt);
  form.EscLeaves();  // Esc cancels from any field
  form.Open();
  // The picker reacts to fields only; the caller sets its own alert keys
  // again before its next pass.
  forms_.ClearAlerts();

  for (;;) {
    const AcceptResult r = form.Accept();
    if (r.key == key::kEsc) return std::nullopt;  // as Cancel
    const bool chosen = r.key == key::kEnter || r.key == key::kListSelect;
    switch (r.field) {
      case kMask:
        if ((form.Changed() || r.key == key::kEnter) && Scan()) {
          form.Redraw();
          form.Select(kFiles, 1);
        }
        break;
      case kFiles:
        if (chosen) {
          // The next pass presses Ok.
          form.Select(kOk);
          forms_.PushKey(key::kEnter);
        }
        break;
      case kDirectories:
        if (form.NextField() == kFiles) {
          form.Select(kFiles, 1);
        } else if (chosen && form.ListRow(kDirectories) > 0) {
          EnterDirectory(
              form, listing_.directories[static_cast<std::size_t>(form.ListRow(kDirectories) - 1)]);
        }
        break;
      case kOk:
        if (std::optional<std::string> path = Choose(form)) return path;
        break;
      case kCancel:
        return std::nullopt;
      default:
        break;
    }
  }
}

}  // namespace

void ExportFilePicker(ProgramState& p) {
  if (p.forms == nullptr || p.forms->headless()) return;  // nothing to choose with
  Forms::HelpTopicScope help(*p.forms, "PICKER");
  FilePicker picker(*p.forms, p.drives, kExport);
  if (std::optional<std::string> path = picker.Run())
    p.settings.export_file = FitZ(*path, RunSettings::kExportFileWidth);
}

void ImportFilePicker(ProgramState& p) {
  if (p.forms == nullptr || p.forms->headless()) return;
  Forms::HelpTopicScope help(*p.forms, "PICKER");
  FilePicker picker(*p.forms, p.drives, kImport);
  if (std::optional<std::string> path = picker.Run())
    p.settings.import_spec = Fit(*path, RunSettings::kImportSpecWidth);
}

}  // namespace dz
