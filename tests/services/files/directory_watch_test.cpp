// The watch of a real directory: every kind of change to a file is told by
// its name (in any case), a read is no change, and once the kernel may have
// left something untold nothing is vouched for any more.
#include "services/files/directory_watch.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "tests/testing/test_support.h"

namespace dz {
namespace {

namespace fs = std::filesystem;
using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

std::size_t OpenDescriptors() {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator("/proc/self/fd")) ++n;
  return n;
}

TEST(DirectoryWatch, TellsEveryChangeToAFileByItsNameInAnyCase) {
  struct Case {
    const char* what;
    const char* name;  // the DOS name looked up
    std::function<void(const fs::path&)> change;
    bool untouched;
  };
  const Case cases[] = {
      {"read, not changed", "FILE.ZIP", [](const fs::path& d) { (void)ReadFile(d / "FILE.ZIP"); },
       true},
      {"another file changed", "FILE.ZIP",
       [](const fs::path& d) { WriteFile(d / "OTHER.ZIP", "x"); }, true},
      {"written", "FILE.ZIP",
       [](const fs::path& d) { std::ofstream(d / "FILE.ZIP", std::ios::app) << "more"; }, false},
      {"cut short", "FILE.ZIP", [](const fs::path& d) { fs::resize_file(d / "FILE.ZIP", 1); },
       false},
      {"made read-only", "FILE.ZIP",
       [](const fs::path& d) {
         fs::permissions(d / "FILE.ZIP", fs::perms::owner_read, fs::perm_options::replace);
       },
       false},
      {"its times set", "FILE.ZIP",
       [](const fs::path& d) {
         ASSERT_EQ(::utimensat(AT_FDCWD, (d / "FILE.ZIP").c_str(), nullptr, 0), 0);
       },
       false},
      {"another file renamed over it", "FILE.ZIP",
       [](const fs::path& d) { fs::rename(d / "OTHER.ZIP", d / "FILE.ZIP"); }, false},
      {"renamed away", "FILE.ZIP",
       [](const fs::path& d) { fs::rename(d / "FILE.ZIP", d / "GONE.ZIP"); }, false},
      {"removed", "FILE.ZIP", [](const fs::path& d) { fs::remove(d / "FILE.ZIP"); }, false},
      {"made where there was none", "NEW.ZIP",
       [](const fs::path& d) { WriteFile(d / "NEW.ZIP", "n"); }, false},
      {"a twin in lower case made", "FILE.ZIP",
       [](const fs::path& d) { WriteFile(d / "file.zip", "twin"); }, false},
      {"written by its name in mixed case", "MIXED.ZIP",
       [](const fs::path& d) { std::ofstream(d / "Mixed.Zip", std::ios::app) << "more"; }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir tmp;
    WriteFile(tmp.path() / "FILE.ZIP", "bytes");
    WriteFile(tmp.path() / "OTHER.ZIP", "other");
    WriteFile(tmp.path() / "Mixed.Zip", "mixed");
    DirectoryWatch watch(tmp.str());
    ASSERT_TRUE(watch.watching()) << "a local directory";
    EXPECT_TRUE(watch.Untouched(c.name));
    c.change(tmp.path());
    EXPECT_EQ(watch.Untouched(std::string(c.name) + "   "), c.untouched);
    EXPECT_TRUE(watch.watching());
  }
}

TEST(DirectoryWatch, VouchesForNothingOnceItCannotKnowEverything) {
  {
    DirectoryWatch none;
    EXPECT_FALSE(none.watching());
    EXPECT_FALSE(none.Untouched("FILE.ZIP"));
  }
  {
    DirectoryWatch missing("/nonexistent/directory");
    EXPECT_FALSE(missing.Untouched("FILE.ZIP"));
  }
  for (const bool removed : {true, false}) {
    SCOPED_TRACE(removed ? "the directory removed" : "the directory moved");
    TempDir tmp;
    const fs::path dir = tmp.path() / "UP";
    fs::create_directory(dir);
    DirectoryWatch watch(dir.string());
    ASSERT_TRUE(watch.Untouched("FILE.ZIP"));
    if (removed)
      fs::remove(dir);
    else
      fs::rename(dir, tmp.path() / "ELSEWHERE");
    EXPECT_FALSE(watch.Untouched("FILE.ZIP"));
    EXPECT_FALSE(watch.watching());
  }
}

TEST(DirectoryWatch, AQueueThatOverflowedVouchesForNothing) {
  std::size_t most = 0;
  std::ifstream("/proc/sys/fs/inotify/max_queued_events") >> most;
  if (most == 0 || most > 50000) GTEST_SKIP() << "the kernel queues too many changes to fill";
  TempDir tmp;
  DirectoryWatch watch(tmp.str());
  ASSERT_TRUE(watch.Untouched("FILE.ZIP"));
  // Each new file is told at least once, none of them merged with another.
  for (std::size_t i = 0; i <= most; ++i) WriteFile(tmp.path() / ("F" + std::to_string(i)), "");
  EXPECT_FALSE(watch.Untouched("FILE.ZIP"));
  EXPECT_FALSE(watch.watching());
}

TEST(DirectoryWatch, LettingGoOfItLeavesNoDescriptorAndNoChildHere) {
  TempDir tmp;
  const std::size_t before = OpenDescriptors();
  {
    DirectoryWatch watch(tmp.str());
    ASSERT_TRUE(watch.watching());
    EXPECT_GT(OpenDescriptors(), before);
    DirectoryWatch moved = std::move(watch);
    EXPECT_TRUE(moved.Untouched("FILE.ZIP"));
  }
  EXPECT_EQ(OpenDescriptors(), before);
  // The child that hands the instance on is waited for; its own child is
  // nobody's here.
  EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);
}

}  // namespace
}  // namespace dz
