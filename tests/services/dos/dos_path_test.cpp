// Path texts in DOS and native form resolved against a real directory tree
// mapped as drive D:, and the separator rules for building paths.
#include "services/dos/dos_path.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <map>

#include "tests/testing/test_support.h"

namespace dz {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using testing::WriteFile;

// Makes `dir` current for the life of the object.
class ScopedCwd {
 public:
  // The old directory is read in the initializer list, before the body leaves it.
  explicit ScopedCwd(const std::string& dir) : saved_(fs::current_path()) { fs::current_path(dir); }
  ~ScopedCwd() { fs::current_path(saved_); }

 private:
  fs::path saved_;
};

// Maps a small tree as D: and nothing else. It holds names that differ only in case, so the
// temporary directory must be on a file system that tells case apart.
class DosPathTest : public ::testing::Test {
 protected:
  // Made canonical because CurrentDirectory is compared with it, and the system reports the
  // current directory with links resolved. `tmp_` is declared first since this reads it.
  DosPathTest() : root_(fs::canonical(tmp_.path()).string()) {
    fs::create_directories(root_ + "/pcb/Main");
    fs::create_directories(root_ + "/pcb/UPLOADS");
    WriteFile(root_ + "/pcb/Main/Files.Lst", "x");
    WriteFile(root_ + "/private", "x");
    // The two pairs test different steps of the matching. README is an all upper-case twin and
    // wins for ReadMe, while neither spelling of the notes file is, so the first in byte order is
    // taken: 'N' (0x4E) before 'n' (0x6E).
    WriteFile(root_ + "/readme", "lower");
    WriteFile(root_ + "/README", "upper");
    WriteFile(root_ + "/Notes.txt", "mixed");
    WriteFile(root_ + "/notes.TXT", "mixed2");
    drives_.Set('D', root_);
  }

  TempDir tmp_;
  std::string root_;
  DriveTable drives_;
};

TEST_F(DosPathTest, ResolvesDosAndNativeTextsIgnoringCase) {
  struct Case {
    std::string text;
    std::string want;  // below root_
  } cases[] = {
      {"D:\\PCB\\MAIN", "/pcb/Main"},
      {"d:/pcb/main/files.lst", "/pcb/Main/Files.Lst"},
      {"D:\\PCB\\MAIN\\NEWFILE.TXT", "/pcb/Main/NEWFILE.TXT"},  // missing: case kept
      {"D:\\PCB\\NOPE\\Sub\\x.Zip", "/pcb/NOPE/Sub/x.Zip"},     // below a missing one too
      {"D:\\PRIVATE.", "/private"},                             // NAME. is NAME
      {"D:\\PCB.\\MAIN.", "/pcb/Main"},
      {"D:\\readme", "/readme"},          // exact match first
      {"D:\\ReadMe", "/README"},          // else the upper-case twin
      {"D:\\NOTES.Txt", "/Notes.txt"},    // else the first in byte order
      {"D:\\PCB\\MAIN   ", "/pcb/Main"},  // trailing blanks
      {"D:\\PCB\\", "/pcb"},
      {"D:/pcb\\main/", "/pcb/Main"},  // mixed separators
      {"D:\\\\PCB\\\\MAIN", "/pcb/Main"},
      {"D:\\", ""},
      {"D:\\PCB\\MAIN\\..\\UPLOADS", "/pcb/UPLOADS"},
      {"D:\\.\\PCB\\.\\MAIN", "/pcb/Main"},
      {"D:\\..\\..\\PCB", "/pcb"},  // never above the drive's root
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ResolvePath(drives_, c.text), c.want.empty() ? root_ : root_ + c.want) << c.text;
  }
  // A native path is matched ignoring case too.
  EXPECT_EQ(ResolvePath(drives_, root_ + "/PCB/MAIN/FILES.LST"), root_ + "/pcb/Main/Files.Lst");
  // Backslashes separate directories in a text that starts as a native path as well.
  EXPECT_EQ(ResolvePath(drives_, root_ + "\\pcb\\main"), root_ + "/pcb/Main");
}

TEST_F(DosPathTest, ResolvesRelativeAndRootedTextsFromTheCurrentDirectory) {
  // This directory lies below D:'s mapping, which makes D: the current drive. The rooted and the
  // "D:NAME" texts below depend on that.
  ScopedCwd cwd(root_ + "/pcb");
  EXPECT_EQ(ResolvePath(drives_, "MAIN\\FILES.LST"), root_ + "/pcb/Main/Files.Lst");
  EXPECT_EQ(ResolvePath(drives_, "main/new.txt"), root_ + "/pcb/Main/new.txt");
  EXPECT_EQ(ResolvePath(drives_, "..\\README"), root_ + "/README");
  EXPECT_EQ(ResolvePath(drives_, ""), root_ + "/pcb");
  // The current drive is D: (its mapping holds the current directory), so a
  // rooted text without a drive starts at D:'s root.
  EXPECT_EQ(ResolvePath(drives_, "\\PCB\\MAIN"), root_ + "/pcb/Main");
  // "D:NAME" is relative to the current directory on D:.
  EXPECT_EQ(ResolvePath(drives_, "D:MAIN"), root_ + "/pcb/Main");
  EXPECT_EQ(ResolvePath(drives_, "D:"), root_ + "/pcb");
}

TEST_F(DosPathTest, DriveTextsOffTheCurrentDriveStartAtTheDriveRoot) {
  // "/" is outside D:'s mapping, so there is no current directory on D: to start from. "D:" gives
  // the drive's root here, where the test above got /pcb.
  ScopedCwd cwd("/");
  EXPECT_EQ(ResolvePath(drives_, "D:PCB"), root_ + "/pcb");
  EXPECT_EQ(ResolvePath(drives_, "D:"), root_);
}

TEST_F(DosPathTest, UnmappedDriveResolvesToNothing) {
  // An unmapped drive is reported by an empty result; it does not fall back to a host path.
  EXPECT_EQ(ResolvePath(drives_, "Q:\\FILES"), "");
  EXPECT_FALSE(ChangeDirectory(drives_, "Q:\\").ok());
}

TEST_F(DosPathTest, ChangesDirectoryByDosText) {
  // Kept for its destructor: ChangeDirectory moves the whole process, and later tests should not
  // start inside a deleted tree.
  ScopedCwd keep("/");
  ASSERT_TRUE(ChangeDirectory(drives_, "d:\\pcb\\main").ok());
  EXPECT_EQ(CurrentDirectory(), root_ + "/pcb/Main");
  Status s = ChangeDirectory(drives_, "D:\\PCB\\NOWHERE  ");
  EXPECT_EQ(s.code(), err::kPathNotFound);
  // The status names the directory as the caller wrote it, in DOS form, less the trailing blanks.
  EXPECT_EQ(s.file(), "D:\\PCB\\NOWHERE");
  EXPECT_FALSE(s.text().empty());
  // A failed change leaves the process where the last successful one put it.
  EXPECT_EQ(CurrentDirectory(), root_ + "/pcb/Main");
}

TEST_F(DosPathTest, ChangesToAHostDirectoryExactlyAsSpelled) {
  ScopedCwd keep("/");
  // One directory with a backslash in its name and one nested path that reads the same in DOS
  // form. If the backslash were taken as a separator, the change would end in a/b, and ".." would
  // then lead to a and not to the root.
  fs::create_directories(root_ + "/a\\b");
  fs::create_directories(root_ + "/a/b");
  ASSERT_TRUE(ChangeToHostDirectory(root_ + "/a\\b").ok());
  EXPECT_EQ(CurrentDirectory(), root_ + "/a\\b") << "the backslash is part of the name";
  ASSERT_TRUE(ChangeToHostDirectory("..").ok());
  EXPECT_EQ(CurrentDirectory(), root_);
  EXPECT_EQ(ChangeToHostDirectory("PCB").code(), err::kPathNotFound) << "no case matching";
  EXPECT_EQ(CurrentDirectory(), root_);
}

TEST_F(DosPathTest, GivesTheDosFormOfAHostDirectoryOnlyWhenItLeadsBack) {
  fs::create_directories(root_ + "/pcb/Long Name");
  // With this twin D:\PCB\MAIN still resolves to Main, which comes first in byte order. The DOS
  // form of "main" would lead to the wrong directory, so an empty text is expected.
  fs::create_directories(root_ + "/pcb/main");  // a case twin of Main
  fs::create_directories(root_ + "/x\\y");
  // A copy, so the fixture's table keeps only D:. E: lies inside D:'s tree and C: covers the whole
  // host, so most of these directories are under more than one mapping.
  DriveTable drives = drives_;
  drives.Set('C', "/");
  drives.Set('E', root_ + "/pcb/UPLOADS");
  const struct {
    std::string host;
    std::string dos;
  } cases[] = {
      {root_, "D:\\"},
      {root_ + "/", "D:\\"},
      {root_ + "/pcb", "D:\\PCB"},
      {root_ + "/pcb/UPLOADS", "E:\\"},  // the longest mapping wins
      {root_ + "/pcb/Long Name", ""},    // no DOS name
      {root_ + "/pcb/main", ""},         // D:\PCB\MAIN would be Main
      {root_ + "/x\\y", ""},             // would read as two directories
      {"/", "C:\\"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.host);
    EXPECT_EQ(DosFormOf(drives, c.host), c.dos);
  }
  DriveTable no_c;
  no_c.Set('D', root_);
  EXPECT_EQ(DosFormOf(no_c, "/"), "") << "outside every mapping";
}

TEST(DriveTable, MapsDriveWordsAndDefaultsCToTheHostRoot) {
  // The mapped directories need not exist for these lookups. The final slash on D: is there to be
  // dropped: HostDir gives "/srv/bbs".
  std::map<std::string, std::string> words = {{"DRIVE_D", "/srv/bbs/"}, {"DRIVE_E", "/srv/bbs/e"}};
  auto lookup = [&](std::string_view w) {
    auto it = words.find(std::string(w));
    // An empty text means that the word is not set. F: then stays unmapped, while C: falls back to
    // "/".
    return it == words.end() ? std::string() : it->second;
  };
  DriveTable t = DriveTable::FromLookup(lookup);
  EXPECT_EQ(t.HostDir('C'), "/");
  EXPECT_EQ(t.HostDir('d'), "/srv/bbs");
  EXPECT_EQ(t.HostDir('F'), "");
  EXPECT_EQ(t.DriveOf("/srv/bbs"), 'D');
  EXPECT_EQ(t.DriveOf("/srv/bbs/main"), 'D');
  EXPECT_EQ(t.DriveOf("/srv/bbs/e/x"), 'E');  // the longest mapping wins
  EXPECT_EQ(t.DriveOf("/srv/bbsx"), 'C');     // whole components only
  EXPECT_EQ(t.DriveOf("/home"), 'C');

  // Changing the words does not touch `t`, whose lookups are done; a second table is built to see
  // the new one. The path below keeps its case only if the machine has no /srv/bbs in whatever
  // case, as an existing directory would be matched.
  words["DRIVE_C"] = "/srv";
  DriveTable u = DriveTable::FromLookup(lookup);
  EXPECT_EQ(u.HostDir('C'), "/srv");
  EXPECT_EQ(ResolvePath(u, "C:\\BBS\\NEW"), "/srv/BBS/NEW");  // missing: case kept
}

TEST(DosPathForms, TellsFormsAndSeparators) {
  struct Case {
    std::string text;
    bool native;
    bool dos;
    char sep;
  } cases[] = {
      {"/srv/bbs", true, false, '/'},   {"C:\\PCB", false, true, '\\'},
      {"C:", false, true, '\\'},        {"\\PCB\\MAIN", false, true, '\\'},
      {"PCB\\MAIN", false, true, '\\'}, {"SMARTDIR", false, false, '/'},
      {"c:/pcb", false, true, '\\'},
  };
  // A drive letter makes a text DOS even with forward slashes, as in "c:/pcb", and so does a
  // backslash without a drive. A bare name such as SMARTDIR is neither and gets '/'.
  for (const Case& c : cases) {
    EXPECT_EQ(IsNativePath(c.text), c.native) << c.text;
    EXPECT_EQ(IsDosPath(c.text), c.dos) << c.text;
    EXPECT_EQ(SeparatorOf(c.text), c.sep) << c.text;
  }
}

TEST(DosPathForms, FinalSeparatorIsNeverDoubledOrMixed) {
  struct Case {
    std::string dir;
    std::string want;
  } cases[] = {
      {"/", "/"},
      {"C:\\", "C:\\"},
      {"C:", "C:"},
      {"C:/", "C:/"},
      {"C:\\PCB", "C:\\PCB\\"},
      {"C:\\PCB\\", "C:\\PCB\\"},
      {"C:\\PCB   ", "C:\\PCB\\"},
      {"/srv/bbs", "/srv/bbs/"},
      {"/srv/bbs/", "/srv/bbs/"},
      {"PCB\\MAIN", "PCB\\MAIN\\"},
      {"UPLOADS", "UPLOADS/"},
      {"", ""},
  };
  // "C:" stays as it is because "C:\" would mean the root and not the current directory of the
  // drive. The empty text stays empty for a like reason: a lone separator would turn it into the
  // root.
  for (const Case& c : cases) EXPECT_EQ(WithFinalSeparator(c.dir), c.want) << c.dir;
}

TEST(DosPathForms, JoinsInTheDirectorysOwnForm) {
  struct Case {
    std::string dir;
    std::string name;
    std::string want;
  } cases[] = {
      {"C:\\PCB", "FOO.ZIP", "C:\\PCB\\FOO.ZIP"},
      {"C:\\PCB\\", "FOO.ZIP", "C:\\PCB\\FOO.ZIP"},
      {"C:\\", "DEBUGNFO.TXT", "C:\\DEBUGNFO.TXT"},
      {"C:", "FOO.ZIP", "C:FOO.ZIP"},
      {"/", "FOO.ZIP", "/FOO.ZIP"},
      {"/srv/bbs", "FOO.ZIP", "/srv/bbs/FOO.ZIP"},
      {"/srv/bbs/", "/FOO.ZIP", "/srv/bbs/FOO.ZIP"},
      {"/srv/bbs", "SUB\\FOO.ZIP", "/srv/bbs/SUB/FOO.ZIP"},
      {"C:\\PCB", "SUB/FOO.ZIP", "C:\\PCB\\SUB\\FOO.ZIP"},
      {"C:\\PCB\\", "\\FOO.ZIP", "C:\\PCB\\FOO.ZIP"},
      {"", "FOO.ZIP", "FOO.ZIP"},
  };
  // The directory decides the separator, and those inside the name are converted to it:
  // SUB\FOO.ZIP under /srv/bbs becomes SUB/FOO.ZIP. A separator leading the name is dropped, so
  // none is doubled. "C:" is joined without one, to stay relative to the drive's current
  // directory.
  for (const Case& c : cases)
    EXPECT_EQ(JoinPath(c.dir, c.name), c.want) << c.dir << " + " << c.name;
}

}  // namespace
}  // namespace dz
