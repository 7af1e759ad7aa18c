// The search-directory lock between objects and processes on a real
// directory: one holder at a time, nothing left once let go, and a holder
// that dies lets go by itself.
#include "services/files/directory_lock.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "tests/testing/test_support.h"

namespace dz {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

TEST(DirectoryLock, OneHolderAtATimeAndNothingLeftOnceLetGo) {
  TempDir dir;
  DirectoryLock first;
  ASSERT_TRUE(DirectoryLock::Take(dir.str(), first).ok());
  EXPECT_TRUE(fs::exists(dir / kDirectoryLockName));
  DirectoryLock second;
  EXPECT_EQ(DirectoryLock::Take(dir.str(), second).code(), err::kSharing);
  EXPECT_FALSE(second.held());
  first.Release();
  EXPECT_FALSE(fs::exists(dir / kDirectoryLockName));
  EXPECT_TRUE(DirectoryLock::Take(dir.str() + "/", second).ok());

  DirectoryLock missing;
  EXPECT_EQ(DirectoryLock::Take((dir / "NONE").string(), missing).code(), err::kPathNotFound);
}

TEST(DirectoryLock, AHolderThatDiesLetsGo) {
  TempDir dir;
  const pid_t child = fork();
  if (child == 0) {
    DirectoryLock held;
    _exit(DirectoryLock::Take(dir.str(), held).ok() ? 0 : 1);  // no Release: killed, as it were
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_TRUE(fs::exists(dir / kDirectoryLockName)) << "the dead holder's file stays";
  DirectoryLock next;
  EXPECT_TRUE(DirectoryLock::Take(dir.str(), next).ok());
  next.Release();
  EXPECT_FALSE(fs::exists(dir / kDirectoryLockName));
}

}  // namespace
}  // namespace dz
