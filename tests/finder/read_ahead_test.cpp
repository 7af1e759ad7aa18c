// The read-ahead over real archives in a real directory: a scan is handed
// over only for the upload in hand, as the command would have read it, and
// never once the upload has changed since the directory pass saw it: neither
// as the run's watch of the directory tells it nor as a stat does.
#include "finder/read_ahead.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "finder/file_list.h"
#include "services/files/directory_watch.h"
#include "tests/testing/archive_fixtures.h"

namespace dz {
namespace {

namespace fs = std::filesystem;
using testing::MakeZip;
using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

const std::vector<std::vector<std::string>> kAsks = {{"FILE_ID.DIZ"}, {"DESC.SDI"}};

// Writes `seen`'s bytes over them again through the name `through`, until
// the write shows in its times (past their granularity).
void OverwriteInPlace(const fs::path& through, const fs::path& seen) {
  const std::string bytes = ReadFile(seen);
  struct stat before;
  ASSERT_EQ(::stat(seen.c_str(), &before), 0);
  for (;;) {
    WriteFile(through, bytes);
    struct stat after;
    ASSERT_EQ(::stat(seen.c_str(), &after), 0);
    if (after.st_ctim.tv_sec != before.st_ctim.tv_sec ||
        after.st_ctim.tv_nsec != before.st_ctim.tv_nsec)
      break;
  }
}

std::string Chosen(const ScannedArchive& scanned) {
  const auto& w = scanned.wishes.wishes().at(0);
  return w.chosen ? w.bytes : "<none>";
}

// With the directory watched (true), or a stat for each look (false); with
// two threads reading, or none (the run reads each upload when it comes).
class ReadAheadTest : public ::testing::TestWithParam<std::tuple<bool, std::size_t>> {
 protected:
  std::string dir() const { return tmp_.str(); }
  std::string Path(const std::string& name) const { return dir() + "/" + name; }
  DirectoryWatch* watch() { return std::get<0>(GetParam()) ? &watch_ : nullptr; }
  std::size_t threads() const { return std::get<1>(GetParam()); }

  // The run's entries for `names`, in that order, as its directory pass
  // gives them (the watch begun first, as the run begins it); a name the
  // pass does not list has an entry with no stamp.
  std::vector<FileEntry> Entries(const std::vector<std::string>& names) {
    if (std::get<0>(GetParam())) {
      watch_ = DirectoryWatch(dir());
      EXPECT_TRUE(watch_.watching());
    }
    const FileListing listing = BuildFileList(dir());
    std::vector<FileEntry> files;
    for (const auto& n : names) {
      const std::string padded = n + std::string(12 - n.size(), ' ');
      auto it = std::find_if(listing.files.begin(), listing.files.end(),
                             [&](const FileEntry& f) { return f.name == padded; });
      files.push_back(it != listing.files.end() ? *it : FileEntry{padded, 0, {}});
    }
    return files;
  }

  TempDir tmp_;
  CommandContext ctx_;
  DirectoryWatch watch_;
};

INSTANTIATE_TEST_SUITE_P(WatchedOrLookedAt, ReadAheadTest,
                         ::testing::Combine(::testing::Bool(),
                                            ::testing::Values(std::size_t{0}, std::size_t{2})),
                         [](const ::testing::TestParamInfo<std::tuple<bool, std::size_t>>& info) {
                           return std::string(std::get<0>(info.param) ? "Watched" : "Stat") +
                                  (std::get<1>(info.param) == 0 ? "ByTheRun" : "ByTwoThreads");
                         });

TEST_P(ReadAheadTest, HandsOverTheScansOfEachUploadInTurnAsTheCommandAsksForThem) {
  MakeZip(tmp_.path() / "A.ZIP", {{"FILE_ID.DIZ", "about A"}});
  MakeZip(tmp_.path() / "B.ZIP", {{"DESC.SDI", "about B"}});
  WriteFile(tmp_.path() / "C.TXT", "no archive");
  MakeZip(tmp_.path() / "d.zip", {{"FILE_ID.DIZ", "about d"}});
  const std::vector<FileEntry> files = Entries({"A.ZIP", "B.ZIP", "C.TXT", "D.ZIP"});
  ReadAhead ahead(dir(), files, threads(), kAsks, ctx_, watch());
  ScannedArchive out{{}, MemberWishList({}), 0};

  ahead.Reach(files[0].name);
  EXPECT_FALSE(ahead.Take(ArchiveType::kZip, Path("B.ZIP"), kAsks[0], out)) << "not in hand";
  EXPECT_FALSE(ahead.Take(ArchiveType::kArj, Path("A.ZIP"), kAsks[0], out)) << "read as a ZIP";
  EXPECT_FALSE(ahead.Take(ArchiveType::kZip, Path("A.ZIP"), {"README.1ST"}, out)) << "not asked";
  ASSERT_TRUE(ahead.Take(ArchiveType::kZip, Path("A.ZIP"), kAsks[0], out));
  EXPECT_EQ(Chosen(out), "about A");
  EXPECT_EQ(out.size, fs::file_size(tmp_.path() / "A.ZIP"));
  EXPECT_FALSE(ahead.Take(ArchiveType::kZip, Path("A.ZIP"), kAsks[0], out)) << "served once";
  EXPECT_FALSE(ahead.Take(ArchiveType::kZip, Path("A.ZIP"), kAsks[1], out))
      << "DESC.SDI is not read once FILE_ID.DIZ delivered";

  ahead.Reach(files[1].name);
  EXPECT_TRUE(ahead.Vouch("B.ZIP"));
  ASSERT_TRUE(ahead.Take(ArchiveType::kZip, Path("B.ZIP"), kAsks[0], out));
  EXPECT_EQ(Chosen(out), "<none>");
  ASSERT_TRUE(ahead.Take(ArchiveType::kZip, Path("B.ZIP"), kAsks[1], out));
  EXPECT_EQ(Chosen(out), "about B");

  ASSERT_TRUE(ahead.Holds(files[2].name)) << "opened ahead, so it can be read";
  EXPECT_FALSE(ahead.Take(ArchiveType::kZip, Path("C.TXT"), kAsks[0], out)) << "no archive";

  // Found under its name in lower case, and only by that name.
  ahead.Reach(files[3].name);
  EXPECT_FALSE(ahead.Vouch("D.ZIP"));
  EXPECT_TRUE(ahead.Vouch("d.zip"));
  EXPECT_FALSE(ahead.Take(ArchiveType::kZip, Path("D.ZIP"), kAsks[0], out));
  ASSERT_TRUE(ahead.Take(ArchiveType::kZip, Path("d.zip"), kAsks[0], out));
  EXPECT_EQ(Chosen(out), "about d");
}

TEST_P(ReadAheadTest, AnUploadChangedAfterItWasReadIsLeftToTheCommand) {
  struct Case {
    const char* what;
    std::function<void(const fs::path&)> change;
    bool still_served;
  };
  const Case cases[] = {
      {"unchanged", [](const fs::path&) {}, true},
      {"appended to", [](const fs::path& p) { WriteFile(p, ReadFile(p) + std::string(100, 'x')); },
       false},
      {"replaced by a copy of itself",
       [](const fs::path& p) {
         const fs::path copy = p.string() + ".new";
         fs::copy_file(p, copy);
         fs::rename(copy, p);
       },
       false},
      {"written over with the same bytes", [](const fs::path& p) { OverwriteInPlace(p, p); },
       false},
      {"removed", [](const fs::path& p) { fs::remove(p); }, false},
      {"its times set back as they were",
       [](const fs::path& p) {
         struct stat st;
         ASSERT_EQ(::stat(p.c_str(), &st), 0);
         const struct timespec times[2] = {st.st_atim, st.st_mtim};
         ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, 0), 0);
       },
       false},
      // A write through another directory is told there, not here: only a
      // look at the file itself sees it.
      {"written over with the same bytes through its name in another directory",
       [this](const fs::path& p) { OverwriteInPlace(tmp_.path() / "ELSEWHERE" / "SDI.ZIP", p); },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path upload = tmp_.path() / "SDI.ZIP";
    fs::remove(upload);
    fs::remove_all(tmp_.path() / "ELSEWHERE");
    MakeZip(upload, {{"DESC.SDI", "about SDI"}});
    fs::create_directory(tmp_.path() / "ELSEWHERE");
    fs::create_hard_link(upload, tmp_.path() / "ELSEWHERE" / "SDI.ZIP");
    const std::vector<FileEntry> files = Entries({"SDI.ZIP"});
    ReadAhead ahead(dir(), files, threads(), kAsks, ctx_, watch());
    ScannedArchive out{{}, MemberWishList({}), 0};
    ahead.Reach(files[0].name);
    // The first scan comes from the file as it was when read...
    ASSERT_TRUE(ahead.Take(ArchiveType::kZip, upload.string(), kAsks[0], out));
    c.change(upload);
    // ...the second only while it still is.
    EXPECT_EQ(ahead.Take(ArchiveType::kZip, upload.string(), kAsks[1], out), c.still_served);
    if (c.still_served) {
      EXPECT_EQ(Chosen(out), "about SDI");
    }
  }
}

TEST_P(ReadAheadTest, MembersTooLargeToHoldAreLeftToTheCommand) {
  const std::string most(ReadAhead::kMostHeldPerUpload, 'd');
  MakeZip(tmp_.path() / "HELD.ZIP", {{"FILE_ID.DIZ", most}});
  MakeZip(tmp_.path() / "BIG.ZIP", {{"FILE_ID.DIZ", most + "d"}});
  MakeZip(tmp_.path() / "BIGSDI.ZIP", {{"DESC.SDI", most + "d"}});
  const std::vector<FileEntry> files = Entries({"HELD.ZIP", "BIG.ZIP", "BIGSDI.ZIP"});
  ReadAhead ahead(dir(), files, threads(), kAsks, ctx_, watch());
  ScannedArchive out{{}, MemberWishList({}), 0};

  ahead.Reach(files[0].name);
  ASSERT_TRUE(ahead.Take(ArchiveType::kZip, Path("HELD.ZIP"), kAsks[0], out));
  EXPECT_EQ(Chosen(out), most);
  ahead.Reach(files[1].name);
  EXPECT_TRUE(ahead.Vouch("BIG.ZIP")) << "still the file read ahead";
  EXPECT_FALSE(ahead.Take(ArchiveType::kZip, Path("BIG.ZIP"), kAsks[0], out));
  ahead.Reach(files[2].name);
  ASSERT_TRUE(ahead.Take(ArchiveType::kZip, Path("BIGSDI.ZIP"), kAsks[0], out));
  EXPECT_EQ(Chosen(out), "<none>");
  EXPECT_FALSE(ahead.Take(ArchiveType::kZip, Path("BIGSDI.ZIP"), kAsks[1], out));
}

TEST_P(ReadAheadTest, TheSizeInHandIsTheOneFoundUnchangedUntilTheRunWritesIntoIt) {
  MakeZip(tmp_.path() / "A.ZIP", {{"FILE_ID.DIZ", "about A"}});
  MakeZip(tmp_.path() / "B.ZIP", {{"FILE_ID.DIZ", "about B, a little longer"}});
  const std::vector<FileEntry> files = Entries({"A.ZIP", "B.ZIP"});
  ReadAhead ahead(dir(), files, threads(), kAsks, ctx_, watch());

  ahead.Reach(files[0].name);
  EXPECT_EQ(ahead.SizeInHand(files[0].name), std::nullopt) << "not looked at yet";
  ASSERT_TRUE(ahead.Holds(files[0].name));
  EXPECT_EQ(ahead.SizeInHand(files[0].name),
            static_cast<std::int64_t>(fs::file_size(tmp_.path() / "A.ZIP")));
  EXPECT_EQ(ahead.SizeInHand(files[1].name), std::nullopt) << "not in hand";

  ASSERT_TRUE(ahead.Holds(files[1].name));
  EXPECT_EQ(ahead.SizeInHand(files[1].name),
            static_cast<std::int64_t>(fs::file_size(tmp_.path() / "B.ZIP")));
  ahead.Changing();
  EXPECT_EQ(ahead.SizeInHand(files[1].name), std::nullopt) << "written into";
}

TEST_P(ReadAheadTest, WhatIsNoLongerTheRegularFileTheDirectoryPassSawIsNeverTaken) {
  for (const char* name : {"PIPE.ZIP", "DIR.ZIP", "LINK.ZIP"})
    MakeZip(tmp_.path() / name, {{"FILE_ID.DIZ", "was a file"}});
  MakeZip(tmp_.path() / "REAL.ZIP", {{"FILE_ID.DIZ", "real"}});
  ASSERT_EQ(::mkfifo((tmp_.path() / "FIFO.ZIP").c_str(), 0644), 0);
  const std::vector<FileEntry> files = Entries({"DIR.ZIP", "FIFO.ZIP", "LINK.ZIP", "PIPE.ZIP"});
  EXPECT_FALSE(files[1].stamp.known()) << "no file to the directory pass";
  for (const char* name : {"PIPE.ZIP", "DIR.ZIP", "LINK.ZIP"}) fs::remove(tmp_.path() / name);
  ASSERT_EQ(::mkfifo((tmp_.path() / "PIPE.ZIP").c_str(), 0644), 0);
  fs::create_directory(tmp_.path() / "DIR.ZIP");
  fs::create_symlink(tmp_.path() / "REAL.ZIP", tmp_.path() / "LINK.ZIP");
  ReadAhead ahead(dir(), files, threads(), kAsks, ctx_, watch());
  ScannedArchive out{{}, MemberWishList({}), 0};
  for (const FileEntry& f : files) {
    const std::string name(f.name.substr(0, f.name.find(' ')));
    EXPECT_FALSE(ahead.Holds(f.name)) << name;
    EXPECT_FALSE(ahead.Vouch(name)) << name;
    EXPECT_FALSE(ahead.Take(ArchiveType::kZip, Path(name), kAsks[0], out)) << name;
  }
}

TEST(ReadingThreads, FollowTheReadersWordAndTheNumberOfUploads) {
  struct Case {
    const char* readers;
    std::size_t uploads;
    std::size_t threads;
  };
  const Case cases[] = {
      {"1", 1000, 1},   {"4", 1000, 4},   {"8", 3, 1}, {"8", 10, 5},
      {"99", 1000, 16}, {" 2 ", 1000, 2}, {"0", 0, 1},
  };
  for (const Case& c : cases) {
    const StartupValues values({std::string("READERS=") + c.readers}, {},
                               [](std::string_view) { return std::string(); });
    EXPECT_EQ(ReadingThreads(values, c.uploads), c.threads) << c.readers << " " << c.uploads;
  }
}

}  // namespace
}  // namespace dz
