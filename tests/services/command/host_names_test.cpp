// Names of the current directory looked up ignoring case, as DOS names are:
// the one-off scan and the watched index must give the same answers while
// other code creates, renames and deletes files.
#include "services/command/host_names.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "tests/testing/test_support.h"

namespace dz {
namespace {

namespace fs = std::filesystem;

TEST(DirectoryNames, FollowsChangesMadeByOthers) {
  testing::TempDir dir;
  DirectoryNames names;
  struct Step {
    std::string action;  // "+name" create, "-name" delete, ">from>to" rename
    std::string asked, expect;
  } steps[] = {
      {"", "FILE_ID.DIZ", ""},
      {"+file_id.diz", "FILE_ID.DIZ", "file_id.diz"},
      {"+File_Id.Diz", "FILE_ID.DIZ", "File_Id.Diz"},  // byte order: 'F' before 'f'
      {"+FILE_ID.DIZ", "File_ID.diz", "FILE_ID.DIZ"},  // the upper-case one wins
      {"-FILE_ID.DIZ", "FILE_ID.DIZ", "File_Id.Diz"},
      {"-File_Id.Diz", "FILE_ID.DIZ", "file_id.diz"},
      {">file_id.diz>readme.1st", "FILE_ID.DIZ", ""},
      {"", "README.1ST", "readme.1st"},
      {"", "readme.1st", "readme.1st"},  // an exact name is taken as it is
      {"+sub/", "SUB", "sub"},
      {"-readme.1st", "README.1ST", ""},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.action + " " + s.asked);
    if (!s.action.empty()) {
      std::string arg = s.action.substr(1);
      if (s.action[0] == '+') {
        if (arg.ends_with("/")) {
          fs::create_directory(dir / arg);
        } else {
          testing::WriteFile(dir / arg, "x");
        }
      } else if (s.action[0] == '-') {
        fs::remove(dir / arg);
      } else {
        auto cut = arg.find('>');
        fs::rename(dir / arg.substr(0, cut), dir / arg.substr(cut + 1));
      }
    }
    EXPECT_EQ(names.Find(dir.str(), s.asked), s.expect);
    EXPECT_EQ(FindIgnoringCase(dir.str(), s.asked), s.expect);
  }
}

TEST(DirectoryNames, StartsAfreshInAnotherDirectory) {
  testing::TempDir a, b;
  testing::WriteFile(a / "foo.zip", "a");
  testing::WriteFile(b / "Foo.Zip", "b");
  DirectoryNames names;
  EXPECT_EQ(names.Find(a.str(), "FOO.ZIP"), "foo.zip");
  EXPECT_EQ(names.Find(b.str(), "FOO.ZIP"), "Foo.Zip");
  EXPECT_EQ(names.Find(a.str(), "FOO.ZIP"), "foo.zip");
}

TEST(ResolveHostPath, MatchesEveryComponentIgnoringCase) {
  testing::TempDir dir;
  fs::create_directories(dir / "Pcb" / "main");
  testing::WriteFile(dir / "Pcb" / "main" / "ad.txt", "x");
  const std::pair<std::string, std::string> cases[] = {
      {dir.str() + "\\PCB\\MAIN\\AD.TXT", dir.str() + "/Pcb/main/ad.txt"},
      {dir.str() + "/pcb/MAIN/AD.TXT   ", dir.str() + "/Pcb/main/ad.txt"},
      {dir.str() + "/PCB/MAIN/NEW.TXT", dir.str() + "/Pcb/main/NEW.TXT"},
      {dir.str() + "/PCB/MAIN/README.", dir.str() + "/Pcb/main/README"},
  };
  for (const auto& [text, host] : cases) EXPECT_EQ(ResolveHostPath(text), host) << text;
  const std::pair<std::string_view, std::string_view> bases[] = {
      {"C:\\PCB\\AD.TXT", "AD.TXT"},
      {"sub/file_id.diz", "file_id.diz"},
      {"A.ZIP", "A.ZIP"},
      {"", ""},
      {"dir/", ""},
      {"a\\b/c", "c"},
      {"a/b\\c", "c"},
      {"\\", ""},
  };
  for (const auto& [path, base] : bases) EXPECT_EQ(BaseName(path), base) << path;
}

}  // namespace
}  // namespace dz
