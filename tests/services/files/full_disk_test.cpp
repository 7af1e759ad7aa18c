// A full disk under an append and a copy: the failure is reported as
// kDiskFull and no file is left damaged. The disk is made full in a forked
// child, by a file-size limit (any user) or by a tiny tmpfs mounted in a
// private mount namespace (root only).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include "services/files/text_file.h"
#include "services/text/fixed_text.h"
#include "tests/testing/test_support.h"

namespace dz {
namespace {

namespace fs = std::filesystem;
using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

// Appends numbered records to `path` until a write fails; the file must then
// hold exactly the old contents and the records that were reported written.
std::string AppendUntilFull(const std::string& path) {
  const std::string before = "EXISTING ENTRY\r\n";
  WriteFile(path, before);
  TextFile f(80);
  if (Status s = f.Open(path, ShareMode::FromDosCode(0x22)); !s.ok()) return "open: " + s.text();
  std::string want = before;
  for (int i = 0; i < 1000000; ++i) {
    const std::string record = "FILE" + std::to_string(i) + ".ZIP   12345  01-02-93  a description";
    Status s = f.Append(Fit(record, 80));
    if (!s.ok()) {
      if (s.code() != err::kDiskFull) return "append failed with " + std::to_string(s.code());
      if (s.file() != path) return "error names " + s.file();
      if (s.text().empty()) return "error without text";
      if (ReadFile(path) != want) return "the listing does not hold exactly the written lines";
      if (i == 0) return "not a single line could be written";
      return "";
    }
    want += record + "\r\n";
  }
  return "the disk never filled";
}

// Copies a source larger than the free space onto an existing target.
std::string CopyOntoFullDisk(const std::string& from, const std::string& target_dir) {
  const std::string to = target_dir + "/FOO.ZIP";
  WriteFile(to, "the old archive");
  Status s = CopyFile(from, to);
  if (s.ok()) return "copy reported success";
  if (s.code() != err::kDiskFull) return "copy failed with " + std::to_string(s.code());
  if (ReadFile(to) != "the old archive") return "the target was changed";
  std::size_t entries = 0;
  for (const auto& e : fs::directory_iterator(target_dir)) {
    (void)e;
    ++entries;
  }
  if (entries != 1) return "a temporary file was left behind";
  return "";
}

void LimitFileSize(rlim_t bytes) {
  signal(SIGXFSZ, SIG_IGN);  // a write beyond the limit fails with EFBIG instead
  struct rlimit r = {bytes, bytes};
  setrlimit(RLIMIT_FSIZE, &r);
}

TEST(FullDisk, AppendBeyondAFileSizeLimitReportsDiskFull) {
  TempDir tmp;
  testing::ExpectChildResult(testing::InChild([&] {
    LimitFileSize(20000);
    return AppendUntilFull(tmp.str() + "/UPLOADS.DIR");
  }));
}

TEST(FullDisk, CopyBeyondAFileSizeLimitLeavesTheTargetAlone) {
  TempDir tmp;
  fs::create_directory(tmp.str() + "/dest");
  WriteFile(tmp.str() + "/FOO.ZIP", std::string(1 << 20, 'z'));
  testing::ExpectChildResult(testing::InChild([&] {
    LimitFileSize(100000);
    return CopyOntoFullDisk(tmp.str() + "/FOO.ZIP", tmp.str() + "/dest");
  }));
}

// Mounts a 64 KiB tmpfs on `dir`, visible to this (child) process only.
std::string MountTinyDisk(const std::string& dir) {
  if (unshare(CLONE_NEWNS) != 0) return "SKIP: no private mount namespace here (needs root)";
  if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
    return "SKIP: cannot make mounts private";
  if (mount("dztest", dir.c_str(), "tmpfs", 0, "size=64k") != 0)
    return "SKIP: cannot mount a tmpfs";
  return "";
}

TEST(FullDisk, AppendOnAFullFileSystemReportsDiskFull) {
  TempDir tmp;
  fs::create_directory(tmp.str() + "/disk");
  testing::ExpectChildResult(testing::InChild([&] {
    std::string m = MountTinyDisk(tmp.str() + "/disk");
    return m.empty() ? AppendUntilFull(tmp.str() + "/disk/UPLOADS.DIR") : m;
  }));
}

TEST(FullDisk, CopyOnAFullFileSystemLeavesTheTargetAlone) {
  TempDir tmp;
  fs::create_directory(tmp.str() + "/disk");
  WriteFile(tmp.str() + "/FOO.ZIP", std::string(1 << 20, 'z'));
  testing::ExpectChildResult(testing::InChild([&] {
    std::string m = MountTinyDisk(tmp.str() + "/disk");
    return m.empty() ? CopyOntoFullDisk(tmp.str() + "/FOO.ZIP", tmp.str() + "/disk") : m;
  }));
}

}  // namespace
}  // namespace dz
