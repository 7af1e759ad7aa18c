// The read-ahead over real archives in a real directory: a scan is handed
// over only for the upload in hand, as the command would have read it, and
// never once the upload has changed since it was read.
#include "finder/read_ahead.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tests/testing/archive_fixtures.h"

namespace dz {
namespace {

namespace fs = std::filesystem;
using testing::MakeZip;
using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

const std::vector<std::vector<std::string>> kAsks = {{"FILE_ID.DIZ"}, {"DESC.SDI"}};

std::vector<FileEntry> Entries(const std::vector<std::string>& names) {
  std::vector<FileEntry> files;
  for (const auto& n : names) files.push_back({n + std::string(12 - n.size(), ' '), 0});
  return files;
}

std::string Chosen(const ScannedArchive& scanned) {
  const auto& w = scanned.wishes.wishes().at(0);
  return w.chosen ? w.bytes : "<none>";
}

class ReadAheadTest : public ::testing::Test {
 protected:
  std::string dir() const { return tmp_.str(); }
  std::string Path(const std::string& name) const { return dir() + "/" + name; }

  TempDir tmp_;
  CommandContext ctx_;
};

TEST_F(ReadAheadTest, HandsOverTheScansOfEachUploadInTurnAsTheCommandAsksForThem) {
  MakeZip(tmp_.path() / "A.ZIP", {{"FILE_ID.DIZ", "about A"}});
  MakeZip(tmp_.path() / "B.ZIP", {{"DESC.SDI", "about B"}});
  WriteFile(tmp_.path() / "C.TXT", "no archive");
  MakeZip(tmp_.path() / "d.zip", {{"FILE_ID.DIZ", "about d"}});
  const std::vector<FileEntry> files = Entries({"A.ZIP", "B.ZIP", "C.TXT", "D.ZIP"});
  ReadAhead ahead(dir(), files, 2, kAsks, ctx_);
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

  ahead.Reach(files[2].name);
  EXPECT_FALSE(ahead.Vouch("C.TXT")) << "no archive is read";

  // Found under its name in lower case, and only by that name.
  ahead.Reach(files[3].name);
  EXPECT_FALSE(ahead.Vouch("D.ZIP"));
  EXPECT_TRUE(ahead.Vouch("d.zip"));
  EXPECT_FALSE(ahead.Take(ArchiveType::kZip, Path("D.ZIP"), kAsks[0], out));
  ASSERT_TRUE(ahead.Take(ArchiveType::kZip, Path("d.zip"), kAsks[0], out));
  EXPECT_EQ(Chosen(out), "about d");
}

TEST_F(ReadAheadTest, AnUploadChangedAfterItWasReadIsLeftToTheCommand) {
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
      {"written over with the same bytes",
       [](const fs::path& p) {
         const std::string bytes = ReadFile(p);
         // Past the timestamps' granularity, so the write shows in them.
         struct stat before;
         ASSERT_EQ(::stat(p.c_str(), &before), 0);
         for (;;) {
           WriteFile(p, bytes);
           struct stat after;
           ASSERT_EQ(::stat(p.c_str(), &after), 0);
           if (after.st_ctim.tv_sec != before.st_ctim.tv_sec ||
               after.st_ctim.tv_nsec != before.st_ctim.tv_nsec)
             break;
         }
       },
       false},
      {"removed", [](const fs::path& p) { fs::remove(p); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path upload = tmp_.path() / "SDI.ZIP";
    fs::remove(upload);
    MakeZip(upload, {{"DESC.SDI", "about SDI"}});
    const std::vector<FileEntry> files = Entries({"SDI.ZIP"});
    ReadAhead ahead(dir(), files, 2, kAsks, ctx_);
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

TEST_F(ReadAheadTest, MembersTooLargeToHoldAreLeftToTheCommand) {
  const std::string most(ReadAhead::kMostHeldPerUpload, 'd');
  MakeZip(tmp_.path() / "HELD.ZIP", {{"FILE_ID.DIZ", most}});
  MakeZip(tmp_.path() / "BIG.ZIP", {{"FILE_ID.DIZ", most + "d"}});
  MakeZip(tmp_.path() / "BIGSDI.ZIP", {{"DESC.SDI", most + "d"}});
  const std::vector<FileEntry> files = Entries({"HELD.ZIP", "BIG.ZIP", "BIGSDI.ZIP"});
  ReadAhead ahead(dir(), files, 2, kAsks, ctx_);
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

TEST_F(ReadAheadTest, TheSizeInHandIsTheOneFoundUnchangedUntilTheRunWritesIntoIt) {
  MakeZip(tmp_.path() / "A.ZIP", {{"FILE_ID.DIZ", "about A"}});
  MakeZip(tmp_.path() / "B.ZIP", {{"FILE_ID.DIZ", "about B, a little longer"}});
  const std::vector<FileEntry> files = Entries({"A.ZIP", "B.ZIP"});
  ReadAhead ahead(dir(), files, 2, kAsks, ctx_);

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

TEST_F(ReadAheadTest, WhatIsNoRegularFileIsNeverOpenedAhead) {
  ASSERT_EQ(::mkfifo((tmp_.path() / "PIPE.ZIP").c_str(), 0644), 0);
  fs::create_directory(tmp_.path() / "DIR.ZIP");
  MakeZip(tmp_.path() / "REAL.ZIP", {{"FILE_ID.DIZ", "real"}});
  fs::create_symlink(tmp_.path() / "REAL.ZIP", tmp_.path() / "LINK.ZIP");
  const std::vector<FileEntry> files = Entries({"DIR.ZIP", "LINK.ZIP", "PIPE.ZIP"});
  ReadAhead ahead(dir(), files, 2, kAsks, ctx_);
  ScannedArchive out{{}, MemberWishList({}), 0};
  for (const FileEntry& f : files) {
    ahead.Reach(f.name);
    const std::string name(f.name.substr(0, f.name.find(' ')));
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
