// The DOS view of a real directory: 8.3 names, case twins, hidden files,
// links, pipes, subdirectories and 64-bit sizes.
#include "services/dos/dos_view.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>

#include "tests/testing/test_support.h"

namespace dz {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using testing::WriteFile;

// Sorted, so the tests that use it do not depend on the order in which a listing returns its
// entries.
std::vector<std::string> Names(const DirectoryView& v) {
  std::vector<std::string> out;
  for (const DosEntry& e : v.entries) out.push_back(e.name);
  std::sort(out.begin(), out.end());
  return out;
}

// Takes a copy, so the caller's list keeps its order.
std::vector<std::string> Sorted(std::vector<std::string> v) {
  std::sort(v.begin(), v.end());
  return v;
}

// The pointer leads into the view's own entries and is good only while the view lives unchanged.
// It is null for a missing name, so the tests compare the list of names before they dereference
// it.
const DosEntry* Find(const DirectoryView& v, std::string_view name) {
  for (const DosEntry& e : v.entries) {
    if (e.name == name) return &e;
  }
  return nullptr;
}

TEST(DosName, AcceptsOnlyValidEightDotThreeNames) {
  struct Case {
    std::string name;
    bool want;
  } cases[] = {
      {"FOO.ZIP", true},
      {"foo.zip", true},
      {"README", true},
      {"ABCDEFGH.IJK", true},
      {"A", true},
      {"FILE_ID.DIZ", true},
      {"!#$%&'()-.@^_", false},
      {"!#$%&'().-@^", true},
      {"`{}~.`{}", true},
      {"ABCDEFGHI.TXT", false},
      {"FOO.ZIPX", false},
      {"TWO.DOTS.ZIP", false},
      {"WITH BLANK", false},
      {"NAME.", false},
      {".HIDDEN", false},
      {"", false},
      {"A+B.TXT", false},
      {"A,B", false},
      {"\x82T\x82.TXT", false},
      {"FOO*.ZIP", false},
      {"FOO?.ZIP", false},
      {"A[1].TXT", false},
      {"A=B", false},
      {"A;B", false},
  };
  // Names fail for length, for characters or for their dots. "!#$%&'()-.@^_" has nine characters
  // before the dot and fails on that alone; with the hyphen moved behind the dot there are eight
  // and three, and it passes. Letter case does not matter.
  for (const Case& c : cases) EXPECT_EQ(IsDosName(c.name), c.want) << c.name;
}

class DosViewTest : public ::testing::Test {
 protected:
  // One directory with a sample of each thing the view must sort out. The twins need a file system
  // that tells case apart.
  DosViewTest() {
    const std::string d = tmp_.str();
    WriteFile(d + "/FOO.ZIP", "upper");
    WriteFile(d + "/foo.zip", "lower twin");
    WriteFile(d + "/bar.zip", "b");
    WriteFile(d + "/Bar.zip", "B");  // no upper-case twin: first in byte order
    WriteFile(d + "/readme", "r");
    WriteFile(d + "/a_long_name.zip", "l");
    WriteFile(d + "/two.dots.zip", "d");
    WriteFile(d + "/with blank.txt", "w");
    WriteFile(d + "/\xc3\xa9t\xc3\xa9.txt", "u");
    WriteFile(d + "/.hidden", "h");
    // Short and upper case, so the leading dot alone has to keep it out.
    WriteFile(d + "/.HID", "h");
    // One link to a regular file and one to nothing: neither may be listed, whether or not its
    // target exists.
    fs::create_symlink(d + "/FOO.ZIP", d + "/LINK.ZIP");
    fs::create_symlink(d + "/nowhere", d + "/DANGLE.ZIP");
    fs::create_directory(d + "/SUBDIR");
    fs::create_directory(d + "/long directory name");
    mkfifo((d + "/PIPE.ZIP").c_str(), 0600);
    // A sparse file of 5 GiB: sizes are 64-bit.
    WriteFile(d + "/BIG.BIN", "");
    // Growing the file this way sets its size without writing data. 5 GiB is 5368709120, past the
    // 4294967296 that 32 bits can count.
    fs::resize_file(d + "/BIG.BIN", 5LL * 1024 * 1024 * 1024);
  }

  TempDir tmp_;
};

TEST_F(DosViewTest, ListsRegularDosFilesUpperCased) {
  DirectoryView v = ListDirectory(tmp_.str(), "*.*");
  ASSERT_TRUE(v.status.ok()) << v.status.text();
  // README is included, so "*.*" also matches a name without a dot, as it does in DOS.
  EXPECT_EQ(Names(v), (std::vector<std::string>{"BAR.ZIP", "BIG.BIN", "FOO.ZIP", "README"}));
  EXPECT_EQ(Find(v, "FOO.ZIP")->host_name, "FOO.ZIP");
  EXPECT_EQ(Find(v, "BAR.ZIP")->host_name, "Bar.zip");
  EXPECT_EQ(Find(v, "README")->host_name, "readme");
  // Five bytes is the length of "upper"; the twin's text has ten. The size must come from the file
  // whose host name is shown.
  EXPECT_EQ(Find(v, "FOO.ZIP")->size, 5);
  EXPECT_EQ(Find(v, "BIG.BIN")->size, 5LL * 1024 * 1024 * 1024);
  EXPECT_FALSE(Find(v, "FOO.ZIP")->is_directory);
  EXPECT_GT(Find(v, "FOO.ZIP")->mtime, 0);
  // Case twins and names DOS could not hold are handed back; hidden files,
  // links, pipes and directories are not files at all.
  EXPECT_EQ(Sorted(v.not_dos), Sorted({"foo.zip", "bar.zip", "a_long_name.zip", "two.dots.zip",
                                       "with blank.txt", "\xc3\xa9t\xc3\xa9.txt"}));
}

TEST_F(DosViewTest, ListsDirectoriesOnlyWhenAsked) {
  // The third argument adds directories. Only SUBDIR joins the list, as "long directory name" has
  // no valid DOS name.
  DirectoryView v = ListDirectory(tmp_.str(), "*.*", true);
  ASSERT_TRUE(v.status.ok());
  EXPECT_EQ(Names(v),
            (std::vector<std::string>{"BAR.ZIP", "BIG.BIN", "FOO.ZIP", "README", "SUBDIR"}));
  EXPECT_TRUE(Find(v, "SUBDIR")->is_directory);
}

TEST_F(DosViewTest, AppliesTheMaskToDosNames) {
  // The mask is lower case and still matches, being compared with the DOS name and not the host's
  // spelling.
  DirectoryView v = ListDirectory(tmp_.str(), "*.zip");
  ASSERT_TRUE(v.status.ok());
  EXPECT_EQ(Names(v), (std::vector<std::string>{"BAR.ZIP", "FOO.ZIP"}));
  // Twins of matching names are named; long names only under an all-mask.
  EXPECT_EQ(Sorted(v.not_dos), Sorted({"foo.zip", "bar.zip"}));

  // "*." asks for names without an extension. The long names in the directory are not handed back
  // here, since this mask does not cover everything.
  DirectoryView none = ListDirectory(tmp_.str(), "*.");
  EXPECT_EQ(Names(none), (std::vector<std::string>{"README"}));
  EXPECT_TRUE(none.not_dos.empty());
}

TEST_F(DosViewTest, ListsTheSameFilesByNameAloneWithoutSizes) {
  // ListDirectory serves as the reference for ListDirectoryNames. The masks cover all names, one
  // extension, no extension and a first letter; sizes are not compared.
  for (const char* mask : {"*.*", "*.zip", "*.", "B*.*"}) {
    SCOPED_TRACE(mask);
    DirectoryView full = ListDirectory(tmp_.str(), mask);
    DirectoryView names = ListDirectoryNames(tmp_.str(), mask);
    ASSERT_TRUE(names.status.ok());
    EXPECT_EQ(Names(names), Names(full)) << "links, pipes and directories stay out";
    EXPECT_EQ(Sorted(names.not_dos), Sorted(full.not_dos));
    for (const DosEntry& e : names.entries) {
      EXPECT_EQ(e.host_name, Find(full, e.name)->host_name);
      EXPECT_FALSE(e.is_directory);
    }
  }
}

TEST(DosView, ListsEverySubdirectoryForWalking) {
  TempDir dir;
  for (const char* d : {"pcb", "PCB", "Long Directory Name", ".hidden", "caps"})
    fs::create_directory(dir / d);
  // Nine letters, one more than DOS allows, so it has no DOS name but must still be listed for a
  // walk to enter it. The link to it is listed as a directory too, whereas ListDirectory leaves
  // links out.
  fs::create_directory(dir / "elsewhere");
  fs::create_directory_symlink(dir / "elsewhere", dir / "LINKED");
  WriteFile(dir / "FILE.TXT", "x");
  WriteFile(dir / "a long file", "x");
  DirectoryView v = ListSubdirectories(dir.str());
  ASSERT_TRUE(v.status.ok());
  // Keyed by host name because several entries have an empty DOS name and would overwrite one
  // another.
  std::map<std::string, std::string> shown;  // host name -> DOS name
  for (const DosEntry& e : v.entries) {
    EXPECT_TRUE(e.is_directory) << e.host_name;
    shown[e.host_name] = e.name;
  }
  EXPECT_EQ(shown, (std::map<std::string, std::string>{{"Long Directory Name", ""},
                                                       {"PCB", "PCB"},
                                                       {"pcb", ""},  // the twin of PCB
                                                       {"caps", "CAPS"},
                                                       {"LINKED", "LINKED"},
                                                       {"elsewhere", ""}}))
      << "elsewhere has 9 letters";
  // Directories without a DOS name are already among the entries, with an empty name, and are not
  // reported a second time here.
  EXPECT_TRUE(v.not_dos.empty());
  EXPECT_EQ(ListSubdirectories((dir / "nowhere").string()).status.code(), err::kPathNotFound);
}

TEST_F(DosViewTest, TheLeanListShowsWhatTheViewShows) {
  // A directory and a file that are twins: the view shows the directory.
  fs::create_directory(tmp_ / "NOTES.TXT");
  WriteFile(tmp_ / "notes.txt", "n");
  DirectoryView v = ListDirectory(tmp_.str(), "*.*");
  DosFileList lean = ListDosFiles(tmp_.str());
  ASSERT_TRUE(lean.status.ok());
  std::vector<std::pair<std::string, std::int64_t>> want, got;
  for (const DosEntry& e : v.entries) want.emplace_back(e.name, e.size);
  for (const DosFile& f : lean.files) got.emplace_back(f.name, f.size);
  // Only the view's list is sorted. The lean list is compared as it came, so ListDosFiles has to
  // return its files in name order.
  std::sort(want.begin(), want.end());
  EXPECT_EQ(got, want);
  // at() throws on an empty list, which fails the test instead of reading past the end.
  EXPECT_EQ(lean.files.at(0).name, "BAR.ZIP");
  EXPECT_EQ(lean.files.at(0).size, 1);  // Bar.zip, not bar.zip
  EXPECT_EQ(Sorted(lean.not_dos), Sorted(v.not_dos));
  EXPECT_EQ(ListDosFiles(tmp_.str() + "/nope").status.code(), err::kPathNotFound);
}

TEST(DosView, MissingDirectoryIsPathNotFound) {
  TempDir tmp;
  DirectoryView v = ListDirectory(tmp.str() + "/nope", "*.*");
  EXPECT_EQ(v.status.code(), err::kPathNotFound);
  // The status carries the directory exactly as it was passed in, so a message can name it.
  EXPECT_EQ(v.status.file(), tmp.str() + "/nope");
  EXPECT_FALSE(v.status.text().empty());
}

}  // namespace
}  // namespace dz
