// Both pickers through the scripted backend over a real directory tree:
// their window, start places, the field-and-key table, the paths they write,
// what they refuse, and the current directory given back on every way out.
#include "picker/file_picker.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "services/dos/dos_path.h"
#include "services/forms/backend.h"
#include "services/forms/forms.h"
#include "services/text/fixed_text.h"
#include "tests/testing/test_support.h"

namespace dz {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using testing::WriteFile;
using Grid = std::vector<std::string>;
using Picker = void (*)(ProgramState&);

// Where the window lies on the screen.
constexpr int kTop = 6;
constexpr int kLeft = 29;

// `n` characters at a row and column of the window (from 1).
std::string At(const Grid& g, int row, int col, std::size_t n) {
  return g[static_cast<std::size_t>(kTop + row - 2)].substr(
      static_cast<std::size_t>(kLeft + col - 2), n);
}

// The message box, centred: its three lines at rows 11-13, column 18.
std::vector<std::string> BoxLines(const Grid& g) {
  return {g[10].substr(17, 45), g[11].substr(17, 45), g[12].substr(17, 45)};
}

// The directory line as the window shows a directory text: cut at its start
// with a mark when it is longer than the 30 columns.
std::string DirectoryLine(const std::string& text) {
  return text.size() > 30 ? "\xAE" + text.substr(text.size() - 29) : Fit(text, 30);
}

// Runs a hook before the key with a given index is taken.
class HookedBackend : public ScriptedBackend {
 public:
  std::function<void(std::size_t)> before_key;
  Event WaitEvent() override {
    if (before_key) before_key(seen_at_key().size());
    return ScriptedBackend::WaitEvent();
  }
};

struct Outcome {
  RunSettings settings;
  std::vector<Grid> seen;  // the screen as each key was taken
  std::size_t keys_left = 0;
  bool waited_for_more = false;
  std::string cwd_after;
};

const std::string kUnchangedExport = "UNCHANGED.DIR";
const std::string kUnchangedImport = Fit("UNCHANGED.TXT", 64);

class FilePickerTest : public ::testing::Test {
 protected:
  FilePickerTest() : root_(fs::canonical(tmp_.path()).string()), board_(root_ + "/BOARD") {
    fs::create_directories(root_ + "/PCB/MAIN/SUB");
    WriteFile(root_ + "/PCB/MAIN/PRIVATE", "x");
    WriteFile(root_ + "/PCB/MAIN/PRIVATE.BAK", "x");
    for (const char* d : {"CAPS", "music", "My Long Directory Name", ".hidden"})
      fs::create_directories(board_ + "/" + d);
    for (const char* f : {"alpha.txt", "BETA.TXT", "README", "a long file.txt"})
      WriteFile(board_ + "/" + f, "x");
    for (const char* f : {"CAPTURE.TXT", "OTHER.TXT", "NOTES.DOC"})
      WriteFile(board_ + "/CAPS/" + f, "x");
    WriteFile(board_ + "/My Long Directory Name/cap.txt", "x");
    drives_.Set('C', root_);
  }

  Outcome Run(Picker picker, const std::vector<KeyCode>& keys, const std::string& start,
              std::function<void(std::size_t)> hook = nullptr) {
    auto backend = std::make_unique<HookedBackend>();
    HookedBackend& script = *backend;
    script.before_key = std::move(hook);
    Forms forms(std::move(backend));
    for (KeyCode k : keys) script.Push(k);
    ProgramState p;
    p.drives = drives_;
    p.forms = &forms;
    p.settings.export_file = kUnchangedExport;
    p.settings.import_spec = kUnchangedImport;
    const fs::path before = fs::current_path();
    fs::current_path(start);
    Outcome out;
    try {
      picker(p);
    } catch (const ScriptedBackend::ScriptExhausted&) {
      out.waited_for_more = true;
    }
    out.cwd_after = CurrentDirectory();
    fs::current_path(before);
    out.settings = p.settings;
    out.seen = script.seen_at_key();
    out.keys_left = script.keys_left();
    return out;
  }

  TempDir tmp_;
  std::string root_;
  std::string board_;
  DriveTable drives_;
};

void Type(std::vector<KeyCode>& keys, std::string_view text) {
  for (char c : text) keys.push_back(key::Char(static_cast<unsigned char>(c)));
}

// Clears the mask (its cursor stands after the text) and types a new one.
std::vector<KeyCode> NewMask(std::string_view mask) {
  std::vector<KeyCode> keys(5, key::kBackspace);
  Type(keys, mask);
  return keys;
}

std::vector<KeyCode> Then(std::vector<KeyCode> keys, std::initializer_list<KeyCode> more) {
  keys.insert(keys.end(), more);
  return keys;
}

TEST_F(FilePickerTest, ShowsItsWindowAtTheRowsAndColumnsOfItsLayout) {
  Outcome o = Run(ImportFilePicker, {key::Alt('C')}, board_);
  ASSERT_EQ(o.seen.size(), 1u);
  Grid want(16, "\xDB" + std::string(48, ' ') + "\xDB");
  want[0] = "\xDB" + std::string(48, '\xDF') + "\xDB";
  want[15] = "\xDB" + std::string(48, '\xDC') + "\xDB";
  auto put = [&](int row, int col, const std::string& text) {
    want[static_cast<std::size_t>(row - 1)].replace(static_cast<std::size_t>(col - 1), text.size(),
                                                    text);
  };
  put(3, 4, "File Mask:");
  put(3, 14, "*.*         ");
  put(5, 4, "Directory:");
  put(5, 14, Fit("C:\\BOARD\\", 30));
  put(7, 4, "Files");
  put(7, 20, "Directories");
  const std::vector<std::string> files = {"ALPHA.TXT", "BETA.TXT", "README"};
  const std::vector<std::string> dirs = {"..\\", "CAPS", "MUSIC", "My Long Direc\xAF"};
  for (int i = 0; i < 8; ++i) {
    const std::size_t n = static_cast<std::size_t>(i);
    put(8 + i, 4, Fit(n < files.size() ? files[n] : "", 14));
    put(8 + i, 20, Fit(n < dirs.size() ? dirs[n] : "", 14));
  }
  put(10, 38, "   Ok   |");
  put(13, 38, " Cancel |");
  put(15, 38, "F1 Help");
  for (int row = 1; row <= 16; ++row)
    EXPECT_EQ(At(o.seen[0], row, 1, 50), want[row - 1]) << "row " << row;
  EXPECT_EQ(o.seen[0][kTop - 2], std::string(80, ' ')) << "nothing above the window";
  EXPECT_EQ(o.seen[0][kTop + 15].substr(0, 80), std::string(80, ' ')) << "nothing below it";
}

TEST_F(FilePickerTest, EachVariantStartsInItsPlaceWithItsMask) {
  const struct {
    const char* name;
    Picker picker;
    bool with_main;
    const char* directory;
    const char* mask;
    std::vector<std::string> files;
  } cases[] = {
      {"export, \\PCB\\MAIN there",
       ExportFilePicker,
       true,
       "C:\\PCB\\MAIN\\",
       "*.   ",
       {"PRIVATE"}},
      {"export, no \\PCB\\MAIN", ExportFilePicker, false, "C:\\BOARD\\", "*.   ", {"README"}},
      {"import", ImportFilePicker, true, "C:\\BOARD\\", "*.*  ", {"ALPHA.TXT", "BETA.TXT"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (!c.with_main) fs::remove_all(root_ + "/PCB");
    Outcome o = Run(c.picker, {key::Alt('C')}, board_);
    ASSERT_EQ(o.seen.size(), 1u);
    EXPECT_EQ(At(o.seen[0], 5, 14, 30), Fit(c.directory, 30));
    EXPECT_EQ(At(o.seen[0], 3, 14, 5), c.mask);
    for (std::size_t i = 0; i < c.files.size(); ++i)
      EXPECT_EQ(At(o.seen[0], 8 + static_cast<int>(i), 4, 14), Fit(c.files[i], 14));
    EXPECT_EQ(o.cwd_after, board_);
    EXPECT_EQ(o.settings.export_file, kUnchangedExport);
    EXPECT_EQ(o.settings.import_spec, kUnchangedImport);
  }
}

TEST_F(FilePickerTest, EnterOnAFileChoosesItAtOnceAndTheStartDirectoryIsCurrentAgain) {
  // Tab leaves the mask for the file list; Down moves to the second file.
  Outcome imp = Run(ImportFilePicker, {key::kTab, key::kDown, key::kEnter}, board_);
  EXPECT_FALSE(imp.waited_for_more);
  EXPECT_EQ(imp.keys_left, 0u);
  EXPECT_EQ(imp.settings.import_spec, Fit("C:\\BOARD\\BETA.TXT", 64));
  EXPECT_EQ(imp.settings.export_file, kUnchangedExport);
  EXPECT_EQ(imp.cwd_after, board_);

  Outcome exp = Run(ExportFilePicker, {key::kTab, key::kEnter}, board_);
  EXPECT_FALSE(exp.waited_for_more);
  EXPECT_EQ(exp.settings.export_file, "C:\\PCB\\MAIN\\PRIVATE") << "zero-terminated: no padding";
  EXPECT_EQ(exp.settings.import_spec, kUnchangedImport);
  EXPECT_EQ(exp.cwd_after, board_) << "not \\PCB\\MAIN, where the picker was";

  // Ok takes the highlighted file; a double click chooses at once.
  Outcome ok = Run(ImportFilePicker, {key::kTab, key::kEnd, key::Alt('O')}, board_);
  EXPECT_EQ(ok.settings.import_spec, Fit("C:\\BOARD\\README", 64));
}

TEST_F(FilePickerTest, AMaskChangeRescansAndSelectsTheFirstFile) {
  // After the rescan the file list has the cursor on its first row: Down
  // moves to the second file and Enter chooses it.
  for (KeyCode end : {key::kEnter, key::kTab}) {
    SCOPED_TRACE(KeyName(end));
    Outcome o = Run(ImportFilePicker, Then(NewMask("*.TXT"), {end, key::kDown, key::kEnter}),
                    board_ + "/CAPS");
    ASSERT_FALSE(o.waited_for_more);
    const Grid& rescanned = o.seen[o.seen.size() - 2];
    EXPECT_EQ(At(rescanned, 8, 4, 14), Fit("CAPTURE.TXT", 14));
    EXPECT_EQ(At(rescanned, 9, 4, 14), Fit("OTHER.TXT", 14));
    EXPECT_EQ(At(rescanned, 10, 4, 14), Fit("", 14)) << "NOTES.DOC does not match";
    EXPECT_EQ(o.settings.import_spec, Fit("C:\\BOARD\\CAPS\\OTHER.TXT", 64));
  }
}

TEST_F(FilePickerTest, OkRefusesNoMatchSaysWhyAndSelectsTheDirectoryList) {
  // Alt+O on "  NO MATCH  ": a box says why, then the directory list has
  // the cursor, Enter on its first row ("..\") climbs; Cancel then leaves
  // nothing stored.
  Outcome o = Run(
      ImportFilePicker,
      Then(NewMask("Q*.*"), {key::kEnter, key::Alt('O'), key::kEnter, key::kEnter, key::Alt('C')}),
      board_);
  ASSERT_FALSE(o.waited_for_more);
  ASSERT_EQ(o.seen.size(), 14u);
  const Grid& refused = o.seen[10];  // as Ok was pressed
  EXPECT_EQ(At(refused, 8, 4, 14), Fit("  NO MATCH  ", 14));
  EXPECT_EQ(BoxLines(o.seen[11]),
            (std::vector<std::string>{Fit("No file here matches the mask Q*.*.", 45),
                                      Fit("Change the mask, or choose another", 45),
                                      Fit("directory from the list.", 45)}));
  EXPECT_EQ(At(o.seen[13], 5, 14, 30), Fit("C:\\", 30)) << "the directory list took the Enter";
  EXPECT_EQ(o.settings.import_spec, kUnchangedImport);
  EXPECT_EQ(o.cwd_after, board_);
}

// Esc cancels from every field, as Cancel does: the setting and the current
// directory stay as they were, also after walking into a directory.
TEST_F(FilePickerTest, EscCancelsFromEveryFieldAndLeavesTheSettingAndTheDirectory) {
  const std::vector<std::vector<KeyCode>> cases = {
      {key::kEsc},                                                 // the mask
      {key::kTab, key::kEsc},                                      // the files
      {key::kTab, key::kTab, key::kEsc},                           // the directories
      {key::kTab, key::kTab, key::kTab, key::kEsc},                // Ok
      {key::kTab, key::kTab, key::kTab, key::kTab, key::kEsc},     // Cancel
      {key::kTab, key::kTab, key::kDown, key::kEnter, key::kEsc},  // inside SUB
      {key::Alt('C')},
  };
  for (const auto& keys : cases) {
    SCOPED_TRACE(keys.size());
    Outcome o = Run(ExportFilePicker, keys, root_ + "/PCB");
    EXPECT_FALSE(o.waited_for_more);
    EXPECT_EQ(o.keys_left, 0u);
    EXPECT_EQ(o.settings.export_file, kUnchangedExport);
    EXPECT_EQ(o.cwd_after, root_ + "/PCB");
  }
}

TEST_F(FilePickerTest, TheMaskHoldsAWhole83Pattern) {
  WriteFile(board_ + "/CR10.TXT", "x");
  WriteFile(board_ + "/CRAMMED.DOC", "x");
  Outcome o = Run(ImportFilePicker, Then(NewMask("CR*.TXT"), {key::kEnter, key::kEnter}), board_);
  ASSERT_FALSE(o.waited_for_more);
  const Grid& listed = o.seen[o.seen.size() - 1];
  EXPECT_EQ(At(listed, 3, 14, 12), Fit("CR*.TXT", 12));
  EXPECT_EQ(At(listed, 8, 4, 14), Fit("CR10.TXT", 14));
  EXPECT_EQ(At(listed, 9, 4, 14), Fit("", 14));
  EXPECT_EQ(o.settings.import_spec, Fit("C:\\BOARD\\CR10.TXT", 64));

  // Twelve characters, no more.
  o = Run(ImportFilePicker, Then(NewMask("????????.TXTX"), {key::kEnter, key::Alt('C')}), board_);
  EXPECT_EQ(At(o.seen.back(), 3, 14, 12), "????????.TXT");
}

TEST_F(FilePickerTest, WalksLongAndMixedCaseDirectoriesAndWritesTheirNativePath) {
  // The last directory is the long one; Shift+Tab goes back to its files.
  Outcome o =
      Run(ImportFilePicker,
          {key::kTab, key::kTab, key::kEnd, key::kEnter, key::kShiftTab, key::kEnter}, board_);
  ASSERT_FALSE(o.waited_for_more);
  const std::string dir = board_ + "/My Long Directory Name/";
  const Grid& inside = o.seen[4];
  EXPECT_EQ(At(inside, 5, 14, 30), DirectoryLine(dir));
  EXPECT_EQ(At(inside, 8, 4, 14), Fit("CAP.TXT", 14));
  EXPECT_EQ(At(inside, 8, 20, 14), Fit("..\\", 14));
  EXPECT_EQ(o.settings.import_spec, Fit(dir + "cap.txt", 64)) << "the host's own case";

  // music is a DOS name in lower case: DOS form, upper-cased.
  Outcome m =
      Run(ImportFilePicker,
          {key::kTab, key::kTab, key::kDown, key::kDown, key::kEnter, key::Alt('C')}, board_);
  EXPECT_EQ(At(m.seen.back(), 5, 14, 30), Fit("C:\\BOARD\\MUSIC\\", 30));
  EXPECT_EQ(m.cwd_after, board_);
}

TEST_F(FilePickerTest, AtADriveRootTheDirectoryHasOneSeparator) {
  // C: on the host root: no parent to offer.
  DriveTable host;
  host.Set('C', "/");
  drives_ = host;
  Outcome top = Run(ImportFilePicker, {key::Alt('C')}, "/");
  EXPECT_EQ(At(top.seen[0], 5, 14, 30), Fit("C:\\", 30));
  EXPECT_NE(At(top.seen[0], 8, 20, 14), Fit("..\\", 14));
  EXPECT_EQ(top.cwd_after, "/");

  // A drive mapped below the host root: C:\ as well, and "..\" leads on to
  // the host directories above it.
  drives_.Set('C', board_);
  Outcome mapped =
      Run(ImportFilePicker, {key::kTab, key::kTab, key::kEnter, key::Alt('C')}, board_);
  EXPECT_EQ(At(mapped.seen[0], 5, 14, 30), Fit("C:\\", 30));
  EXPECT_EQ(At(mapped.seen[0], 8, 20, 14), Fit("..\\", 14));
  EXPECT_EQ(At(mapped.seen.back(), 5, 14, 30), DirectoryLine(root_ + "/"));
  EXPECT_EQ(mapped.cwd_after, board_);
}

TEST_F(FilePickerTest, APathTooLongForItsSettingIsRefusedNotCut) {
  // A native path of exactly 64 characters: the import setting holds it,
  // the export file (63 and its terminator) does not.
  fs::remove_all(root_ + "/PCB");
  const std::size_t name_width = 64 - root_.size() - std::string("//private").size();
  const std::string dir = root_ + "/Long name" + std::string(name_width - 9, 'n');
  fs::create_directory(dir);
  WriteFile(dir + "/private", "x");
  const std::string path = dir + "/private";
  ASSERT_EQ(path.size(), 64u);

  Outcome imp = Run(ImportFilePicker, {key::kTab, key::kEnter}, dir);
  EXPECT_EQ(imp.settings.import_spec, path);

  Outcome exp = Run(ExportFilePicker, {key::kTab, key::kEnter, key::kEnter, key::Alt('C')}, dir);
  ASSERT_FALSE(exp.waited_for_more);
  EXPECT_EQ(BoxLines(exp.seen[2]),
            (std::vector<std::string>{Fit("The path chosen is 64 characters long;", 45),
                                      Fit("the export file holds at most 63.", 45),
                                      Fit("Choose a file on a shorter path.", 45)}));
  EXPECT_EQ(At(exp.seen[3], 3, 4, 10), "File Mask:") << "back in the picker after the box";
  EXPECT_EQ(exp.settings.export_file, kUnchangedExport);
  EXPECT_EQ(exp.cwd_after, dir);
}

// Permissions do not bind the superuser: the cases that need them run in a
// child as an ordinary user, owning the tree. Returns what went wrong, or "".
std::string AsOrdinaryUser(const std::string& tree, const std::function<std::string()>& body) {
  return testing::InChild([&]() -> std::string {
    if (geteuid() == 0) {
      if (lchown(tree.c_str(), 65534, 65534) != 0) return "SKIP: cannot give the tree away";
      for (const auto& e : fs::recursive_directory_iterator(tree))
        if (lchown(e.path().c_str(), 65534, 65534) != 0) return "SKIP: cannot give the tree away";
      if (setgid(65534) != 0 || setuid(65534) != 0) return "SKIP: cannot become an ordinary user";
    }
    return body();
  });
}

TEST_F(FilePickerTest, ADirectoryThatCannotBeEnteredLeavesThePickerWhereItWasAndSaysSo) {
  struct Case {
    const char* name;
    std::function<void()> spoil;  // done to CAPS after it was listed
    const char* first_line;
  };
  const std::string caps = board_ + "/CAPS";
  const Case cases[] = {
      {"vanished", [&] { fs::remove_all(caps); }, "This directory cannot be opened:"},
      {"no permission", [&] { chmod(caps.c_str(), 0); }, "This directory cannot be opened:"},
      {"not readable", [&] { chmod(caps.c_str(), S_IXUSR); }, "This directory cannot be listed:"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::create_directories(caps);
    testing::ExpectChildResult(AsOrdinaryUser(root_, [&]() -> std::string {
      // Tab, Tab to the directory list, Down to CAPS, Enter: the box; Enter
      // closes it; Alt+M, Enter lists the current directory again; Cancel.
      Outcome o = Run(ImportFilePicker,
                      {key::kTab, key::kTab, key::kDown, key::kEnter, key::kEnter, key::Alt('M'),
                       key::kEnter, key::Alt('C')},
                      board_, [&](std::size_t k) {
                        if (k == 3) c.spoil();
                      });
      if (o.waited_for_more || o.seen.size() != 8) return "not closed by the keys given";
      if (BoxLines(o.seen[4])[0] != Fit(c.first_line, 45)) return "box: " + BoxLines(o.seen[4])[0];
      if (At(o.seen[5], 5, 14, 30) != Fit("C:\\BOARD\\", 30))
        return "moved to " + At(o.seen[5], 5, 14, 30);
      if (At(o.seen[5], 9, 20, 14) != Fit("CAPS", 14)) return "the lists changed";
      if (At(o.seen[7], 5, 14, 30) != Fit("C:\\BOARD\\", 30))
        return "listed again in " + At(o.seen[7], 5, 14, 30);
      if (o.cwd_after != board_) return "left in " + o.cwd_after;
      if (o.settings.import_spec != kUnchangedImport) return "the setting changed";
      return "";
    }));
    chmod(caps.c_str(), S_IRWXU);
  }
}

TEST_F(FilePickerTest, AStartDirectoryThatCannotBeListedSaysSoAndChoosesNothing) {
  testing::ExpectChildResult(AsOrdinaryUser(root_, [&]() -> std::string {
    if (chmod(board_.c_str(), S_IXUSR) != 0) return "cannot take the read permission";
    Outcome o = Run(ImportFilePicker, {key::kEnter}, board_);  // Enter closes the box
    chmod(board_.c_str(), S_IRWXU);
    if (o.waited_for_more || o.keys_left != 0) return "the picker opened after all";
    const std::vector<std::string> lines = BoxLines(o.seen[0]);
    if (lines[0] != Fit("This directory cannot be listed:", 45)) return "box: " + lines[0];
    if (lines[1] != Fit("C:\\BOARD\\", 45)) return "box names " + lines[1];
    if (o.cwd_after != board_) return "left in " + o.cwd_after;
    if (o.settings.import_spec != kUnchangedImport) return "the setting changed";
    return "";
  }));
}

}  // namespace
}  // namespace dz
