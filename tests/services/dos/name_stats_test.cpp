// Names of a real directory looked up at once: each answer belongs to its
// own name, whether one thread or several did the looking.
#include "services/dos/name_stats.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/testing/test_support.h"

namespace dz {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using testing::WriteFile;

class DirFd {
 public:
  explicit DirFd(const fs::path& dir) : fd_(open(dir.c_str(), O_RDONLY | O_DIRECTORY)) {}
  ~DirFd() { close(fd_); }
  int get() const { return fd_; }

 private:
  int fd_;
};

TEST(StatNames, TellsEachNamesKindAndSize) {
  TempDir dir;
  WriteFile(dir.path() / "FILE.TXT", "12345");
  WriteFile(dir.path() / "EMPTY.TXT", "");
  fs::create_directory(dir.path() / "SUB");
  fs::create_symlink("FILE.TXT", dir.path() / "LINK.TXT");
  DirFd fd(dir.path());
  const std::vector<const char*> names = {"FILE.TXT", "SUB", "LINK.TXT", "GONE.TXT", "EMPTY.TXT"};
  const std::vector<NameStat> stats = StatNames(fd.get(), names);
  ASSERT_EQ(stats.size(), names.size());
  EXPECT_EQ(stats[0].kind, NameKind::kRegular);
  EXPECT_EQ(stats[0].size, 5);
  EXPECT_EQ(stats[1].kind, NameKind::kDirectory);
  EXPECT_EQ(stats[2].kind, NameKind::kOther) << "a link is never followed";
  EXPECT_EQ(stats[3].kind, NameKind::kGone);
  EXPECT_EQ(stats[4].kind, NameKind::kRegular);
  EXPECT_EQ(stats[4].size, 0);
}

TEST(StatNames, ManyNamesKeepTheirOrder) {
  // Enough names for several threads, an odd count so that the last slice
  // is short, every size different and every seventh name missing.
  TempDir dir;
  std::vector<std::string> owned;
  for (int i = 0; i < 5003; ++i) {
    owned.push_back("F" + std::to_string(i));
    if (i % 7 != 3)
      WriteFile(dir.path() / owned.back(), std::string(static_cast<std::size_t>(i % 300), 'x'));
  }
  std::vector<const char*> names;
  for (const std::string& n : owned) names.push_back(n.c_str());
  DirFd fd(dir.path());
  const std::vector<NameStat> stats = StatNames(fd.get(), names);
  ASSERT_EQ(stats.size(), names.size());
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i % 7 == 3) {
      EXPECT_EQ(stats[i].kind, NameKind::kGone) << names[i];
    } else {
      EXPECT_EQ(stats[i].kind, NameKind::kRegular) << names[i];
      EXPECT_EQ(stats[i].size, static_cast<std::int64_t>(i % 300)) << names[i];
    }
  }
}

}  // namespace
}  // namespace dz
