// Copies that never replace a file: what is there stays, a failed copy leaves
// nothing under the target's name, and a good one is exact.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "services/files/text_file.h"
#include "tests/testing/test_support.h"

namespace dz {
namespace {

namespace fs = std::filesystem;
using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

// Counts direct entries, names with a leading dot included, so a hidden temporary file left by a
// copy shows up.
std::size_t Entries(const fs::path& dir) {
  std::size_t n = 0;
  for (const auto& e : fs::directory_iterator(dir)) {
    (void)e;
    ++n;
  }
  return n;
}

TEST(CopyFileNoReplace, MakesAnExactCopyWithTheSourcesModeAndDate) {
  TempDir tmp;
  fs::create_directory(tmp / "dest");
  std::string bytes(300000, '\0');
  // 7 is odd, so the pattern runs through all 256 byte values before it repeats, zero and line-end
  // bytes among them. A copy that treats the data as text or stops at a zero byte would differ.
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7);
  WriteFile(tmp / "FOO.ZIP", bytes);
  fs::permissions(tmp / "FOO.ZIP", fs::perms::owner_read | fs::perms::owner_write);
  // Two days back, so a copy stamped with the current time cannot match by chance.
  const auto when = fs::last_write_time(tmp / "FOO.ZIP") - std::chrono::hours(48);
  fs::last_write_time(tmp / "FOO.ZIP", when);

  const std::string to = (tmp / "dest" / "FOO.ZIP").string();
  ASSERT_TRUE(CopyFileNoReplace((tmp / "FOO.ZIP").string(), to).ok());
  EXPECT_EQ(ReadFile(to), bytes);
  EXPECT_EQ(fs::status(to).permissions(), fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(fs::last_write_time(to), when);
  EXPECT_EQ(Entries(tmp / "dest"), 1u) << "a temporary file was left behind";
}

TEST(CopyFileNoReplace, KeepsWhatIsAlreadyThere) {
  TempDir tmp;
  WriteFile(tmp / "FOO.ZIP", "the upload");
  fs::create_directory(tmp / "dest");
  WriteFile(tmp / "dest" / "FOO.ZIP", "the operator's file");
  // The link's target does not exist, so a check that follows links would find the name free, and
  // a write through it would create "nowhere". The link itself must count as an existing file.
  fs::create_symlink(tmp / "dest" / "nowhere", tmp / "dest" / "LINK.ZIP");

  for (const char* name : {"FOO.ZIP", "LINK.ZIP"}) {
    Status s = CopyFileNoReplace((tmp / "FOO.ZIP").string(), (tmp / "dest" / name).string());
    EXPECT_EQ(s.code(), err::kFileExists) << name;
  }
  EXPECT_EQ(ReadFile(tmp / "dest" / "FOO.ZIP"), "the operator's file");
  EXPECT_TRUE(fs::is_symlink(tmp / "dest" / "LINK.ZIP"));
  EXPECT_FALSE(fs::exists(tmp / "dest" / "nowhere"));
  EXPECT_EQ(Entries(tmp / "dest"), 2u);
  EXPECT_EQ(ReadFile(tmp / "FOO.ZIP"), "the upload");
}

TEST(CopyFileNoReplace, ACopyOntoItselfFailsAndKeepsTheFile) {
  TempDir tmp;
  WriteFile(tmp / "FOO.ZIP", "the upload");
  const std::string path = (tmp / "FOO.ZIP").string();
  // The target exists because it is the source; opening it for writing with truncation would empty
  // the upload.
  EXPECT_EQ(CopyFileNoReplace(path, path).code(), err::kFileExists);
  EXPECT_EQ(ReadFile(path), "the upload");
}

TEST(CopyFileNoReplace, NamesAMissingDirectoryOrSource) {
  TempDir tmp;
  WriteFile(tmp / "FOO.ZIP", "x");
  EXPECT_EQ(
      CopyFileNoReplace((tmp / "FOO.ZIP").string(), (tmp / "NODIR" / "FOO.ZIP").string()).code(),
      err::kPathNotFound);
  EXPECT_EQ(CopyFileNoReplace((tmp / "NONE.ZIP").string(), (tmp / "COPY.ZIP").string()).code(),
            err::kFileNotFound);
  // A missing source must be noticed without leaving an empty target.
  EXPECT_FALSE(fs::exists(tmp / "COPY.ZIP"));
}

// The copy runs in a child whose files may not grow beyond 64 KiB, as on a
// full disk.
TEST(CopyFileNoReplace, AFullDiskLeavesNothingUnderTheTargetsName) {
  TempDir tmp;
  fs::create_directory(tmp / "dest");
  WriteFile(tmp / "FOO.ZIP", std::string(1 << 20, 'z'));
  const pid_t pid = fork();
  if (pid == 0) {
    // By default this signal kills a process that writes past the limit. Ignored, the write fails
    // with EFBIG, which the copy must report as kDiskFull.
    signal(SIGXFSZ, SIG_IGN);
    // The copy can write at most 65536 of the source's 1048576 bytes, so it fails partway. The
    // limit is set in the child and leaves the test process alone.
    struct rlimit r = {64 * 1024, 64 * 1024};
    setrlimit(RLIMIT_FSIZE, &r);
    Status s = CopyFileNoReplace((tmp / "FOO.ZIP").string(), (tmp / "dest" / "FOO.ZIP").string());
    _exit(s.code() == err::kDiskFull ? 0 : 1);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  // The exit status means something only if the child ended by itself and not by a signal.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the copy did not fail with kDiskFull";
  // The count covers temporary names too, so the partial copy must be gone and not merely unnamed.
  EXPECT_EQ(Entries(tmp / "dest"), 0u);
  EXPECT_EQ(fs::file_size(tmp / "FOO.ZIP"), 1u << 20);
}

}  // namespace
}  // namespace dz
