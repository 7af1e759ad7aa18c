// The picker's look at a real directory tree: what it lists and in which
// order, and the path texts it writes for the directory and the file chosen.
#include "picker/picker_listing.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "picker/picker_path.h"
#include "tests/testing/test_support.h"

namespace dz {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using testing::WriteFile;

// Reduces entries to their display text, so a whole list, order included, is compared in one
// expectation and a failure prints all of it.
std::vector<std::string> Shown(const std::vector<PickerEntry>& entries) {
  std::vector<std::string> out;
  for (const PickerEntry& e : entries) out.push_back(e.shown);
  return out;
}

// Gives each test its own tree with drive C mapped to its top. `tmp_` has to stay declared before
// `root_`, since members are initialised in that order and `root_` is computed from it.
class PickerListingTest : public ::testing::Test {
 protected:
  PickerListingTest() : root_(fs::canonical(tmp_.path()).string()) {
    // One name for each case: lower case, upper case, too long for its column, hidden by a leading
    // dot, and a leading dash. Only `.config` is missing from the expected rows.
    for (const char* d : {"pcb", "CAPS", "My Long Directory Name", "music", ".config", "-OLD"})
      fs::create_directory(root_ + "/" + d);
    for (const char* f : {"notes.txt", "BETA.TXT", "README", "ALPHA.DOC", "a long file.txt"})
      WriteFile(root_ + "/" + f, "x");
    drives_.Set('C', root_);
  }

  TempDir tmp_;
  std::string root_;
  DriveTable drives_;
};

TEST_F(PickerListingTest, ListsTheParentAndEverySubdirectoryAndTheDosFilesByMask) {
  PickerListing l = ListForPicker(root_, "*.*");
  ASSERT_TRUE(l.status.ok());
  // The parent comes first. Short names are shown in upper case, while the long one keeps its case
  // and is cut to 13 characters plus the mark \xAF, 14 columns in all.
  EXPECT_EQ(Shown(l.directories), (std::vector<std::string>{"..\\", "-OLD", "CAPS", "MUSIC",
                                                            "My Long Direc\xAF", "PCB"}));
  EXPECT_TRUE(l.directories[0].parent);
  // `host_name` keeps the spelling on disk, uncut and in its own case, because the shown text can
  // no longer name the directory on a case-sensitive host.
  EXPECT_EQ(l.directories[4].host_name, "My Long Directory Name");
  EXPECT_EQ(l.directories[5].host_name, "pcb");
  EXPECT_EQ(Shown(l.files),
            (std::vector<std::string>{"ALPHA.DOC", "BETA.TXT", "NOTES.TXT", "README"}))
      << "the long name is no DOS file";
  EXPECT_EQ(l.files[2].host_name, "notes.txt");

  // A mask ending in its dot picks names without an extension, blanks after the dot count for
  // nothing, and letters match in either case. When nothing fits, as with `?.*` or an all-blank
  // mask, the list holds one kNoMatch row instead of being empty.
  const struct {
    const char* mask;
    std::vector<std::string> files;
  } masks[] = {
      {"*.", {"README"}},
      {"*.TXT", {"BETA.TXT", "NOTES.TXT"}},
      {"b*.t*", {"BETA.TXT"}},
      {"*.  ", {"README"}},
      {"?.*", {std::string(kNoMatch)}},
      {"     ", {std::string(kNoMatch)}},
  };
  for (const auto& m : masks) {
    SCOPED_TRACE(m.mask);
    PickerListing ml = ListForPicker(root_, m.mask);
    EXPECT_EQ(Shown(ml.files), m.files);
    EXPECT_EQ(ml.files[0].no_match, m.files[0] == kNoMatch);
    EXPECT_EQ(ml.directories.size(), l.directories.size()) << "directories take no mask";
  }
}

TEST_F(PickerListingTest, TheHostRootHasNoParentAndAMissingDirectorySaysSo) {
  PickerListing top = ListForPicker("/", "*.*");
  ASSERT_TRUE(top.status.ok());
  // Guards the index 0 below, as a root listing has no parent row to rely on.
  ASSERT_FALSE(top.directories.empty());
  EXPECT_FALSE(top.directories[0].parent);
  EXPECT_NE(Shown(top.directories)[0], "..\\");
  PickerListing gone = ListForPicker(root_ + "/gone", "*.*");
  EXPECT_EQ(gone.status.code(), err::kPathNotFound);
}

TEST_F(PickerListingTest, WritesDosFormUnderAMappedDriveElseTheNativePath) {
  fs::create_directories(root_ + "/pcb/main");
  WriteFile(root_ + "/pcb/main/private", "x");
  fs::create_directories(root_ + "/My Long Directory Name/sub");
  WriteFile(root_ + "/My Long Directory Name/sub/cap.txt", "x");
  EXPECT_EQ(PickerDirectoryText(drives_, root_), "C:\\");
  EXPECT_EQ(PickerDirectoryText(drives_, root_ + "/pcb/main"), "C:\\PCB\\MAIN\\");
  // One long component is enough to make the whole text native, though `sub` alone would fit DOS
  // form.
  EXPECT_EQ(PickerDirectoryText(drives_, root_ + "/My Long Directory Name/sub"),
            root_ + "/My Long Directory Name/sub/");

  // The file's name serves as the mask, so "PRIVATE" finds `private` on disk and the entry carries
  // that host name.
  auto file_in = [](const std::string& dir, const std::string& name) {
    PickerListing l = ListForPicker(dir, name);
    return l.files.at(0);
  };
  EXPECT_EQ(ChosenPathText(drives_, root_ + "/pcb/main", file_in(root_ + "/pcb/main", "PRIVATE")),
            "C:\\PCB\\MAIN\\PRIVATE");
  EXPECT_EQ(ChosenPathText(drives_, root_, file_in(root_, "BETA.TXT")), "C:\\BETA.TXT");
  const std::string sub = root_ + "/My Long Directory Name/sub";
  EXPECT_EQ(ChosenPathText(drives_, sub, file_in(sub, "CAP.TXT")), sub + "/cap.txt")
      << "native, in the host's own case";

  // A directory whose name holds a backslash: no text would lead back to it.
  const std::string odd = root_ + "/a\\b";
  fs::create_directory(odd);
  WriteFile(odd + "/FILE.TXT", "x");
  EXPECT_EQ(ChosenPathText(drives_, odd, file_in(odd, "FILE.TXT")), "");
}

}  // namespace
}  // namespace dz
