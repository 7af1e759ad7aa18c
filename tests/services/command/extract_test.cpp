// Extraction by the built-in PKUNZIP, ARJ E and LHA E on real archives: which
// member is taken, where it lands, and what damaged or hostile archives do.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "services/archive/lzh_archive.h"
#include "services/command/interpreter.h"
#include "tests/testing/archive_fixtures.h"
#include "tests/testing/test_support.h"

namespace dz {
namespace {

namespace fs = std::filesystem;
using testing::ReadFile;
using testing::WriteFile;
using testing::ZipMember;

class ExtractTest : public ::testing::Test {
 protected:
  ExtractTest() : search_(root_ / "search") {
    fs::create_directories(search_);
    cwd_.emplace(search_);
    ctx_.output = [this](int, std::string_view text) { output_ += text; };
    ctx_.timeout_seconds = 20;
  }

  int Run(const std::string& tail) { return CommandInterpreter(ctx_).RunTail(tail); }
  bool Exists(const std::string& name) const {
    return fs::exists(fs::symlink_status(search_ / name));
  }

  testing::TempDir root_;
  fs::path search_;
  std::optional<testing::CurrentDir> cwd_;
  CommandContext ctx_;
  std::string output_;
};

const std::string kDiz = "FOO 1.0 - a test upload\r\nsecond line\r\n";

TEST_F(ExtractTest, FindsTheMemberWhateverItsCase) {
  for (std::string stored : {"FILE_ID.DIZ", "file_id.diz", "File_Id.Diz"}) {
    testing::MakeZip(search_ / "FOO.ZIP", {{"OTHER.TXT", "x"}, {stored, kDiz}});
    for (std::string asked : {"FILE_ID.DIZ", "file_id.diz"}) {
      EXPECT_EQ(Run("PKUNZIP FOO.ZIP " + asked + " /O > NUL"), 0) << stored << " " << output_;
      EXPECT_EQ(ReadFile(search_ / asked), kDiz) << stored;
      fs::remove(search_ / asked);
    }
  }
}

TEST_F(ExtractTest, PrefersTheRootMemberAndNeverWritesAlongTheMembersPath) {
  struct Case {
    std::vector<ZipMember> members;
    std::string expect;  // "" none
  } cases[] = {
      {{{"SUB/FILE_ID.DIZ", "in folder"}, {"FILE_ID.DIZ", "at root"}}, "at root"},
      {{{"FILE_ID.DIZ", "at root"}, {"SUB/FILE_ID.DIZ", "in folder"}}, "at root"},
      {{{"SUB/FILE_ID.DIZ", "in folder"}}, "in folder"},
      {{{"../FILE_ID.DIZ", "dotdot"}}, "dotdot"},
      {{{"/tmp/FILE_ID.DIZ", "absolute"}}, "absolute"},
      {{{"FILE_ID.DIZ", "/etc/passwd", ZipMember::Kind::kSymlink}}, ""},
      {{{"FILE_ID.DIZ/", "", ZipMember::Kind::kDirectory}}, ""},
      {{{"FILE_ID.DIZ", "/etc/passwd", ZipMember::Kind::kSymlink}, {"SUB/FILE_ID.DIZ", "real"}},
       "real"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.members.front().name + " / " + c.expect);
    testing::MakeZip(root_ / "FOO.ZIP", c.members);
    fs::rename(root_ / "FOO.ZIP", search_ / "FOO.ZIP");
    int rc = Run("PKUNZIP FOO.ZIP FILE_ID.DIZ /O > NUL");
    if (c.expect.empty()) {
      EXPECT_EQ(rc, exit_code::kNothingFound);
      EXPECT_EQ(testing::ListTree(root_.path()),
                (std::vector<std::string>{"search", "search/FOO.ZIP"}));
    } else {
      EXPECT_EQ(rc, 0);
      EXPECT_EQ(ReadFile(search_ / "FILE_ID.DIZ"), c.expect);
      EXPECT_FALSE(fs::is_symlink(search_ / "FILE_ID.DIZ"));
      EXPECT_EQ(testing::ListTree(root_.path()),
                (std::vector<std::string>{"search", "search/FILE_ID.DIZ", "search/FOO.ZIP"}));
    }
    fs::remove(search_ / "FILE_ID.DIZ");
  }
}

TEST_F(ExtractTest, KeepsAnExistingFileUnlessToldToOverwrite) {
  testing::MakeZip(search_ / "FOO.ZIP", {{"README.1ST", "from archive"}});
  WriteFile(search_ / "readme.1st", "operator's");
  EXPECT_NE(Run("PKUNZIP FOO.ZIP README.1ST > NUL"), 0);
  EXPECT_EQ(ReadFile(search_ / "readme.1st"), "operator's");
  // The existing file is the one meant, whatever its case.
  EXPECT_EQ(Run("PKUNZIP FOO.ZIP README.1ST /O > NUL"), 0);
  EXPECT_EQ(ReadFile(search_ / "readme.1st"), "from archive");
  EXPECT_FALSE(Exists("README.1ST"));
}

TEST_F(ExtractTest, OneInterpreterSeesFilesThatAppearedMeanwhile) {
  testing::MakeZip(search_ / "FOO.ZIP", {{"FILE_ID.DIZ", kDiz}});
  CommandInterpreter interpreter(ctx_);
  for (int round = 0; round < 3; ++round) {
    EXPECT_EQ(interpreter.RunTail("PKUNZIP FOO.ZIP FILE_ID.DIZ /O > NUL"), 0);
    EXPECT_EQ(ReadFile(search_ / "FILE_ID.DIZ"), kDiz);
    fs::remove(search_ / "FILE_ID.DIZ");
  }
  // Someone else leaves a file_id.diz: it is the file meant, not a second one.
  WriteFile(search_ / "file_id.diz", "someone else's");
  EXPECT_NE(interpreter.RunTail("PKUNZIP FOO.ZIP FILE_ID.DIZ > NUL"), 0);
  EXPECT_EQ(ReadFile(search_ / "file_id.diz"), "someone else's");
  EXPECT_EQ(interpreter.RunTail("PKUNZIP FOO.ZIP FILE_ID.DIZ /O > NUL"), 0);
  EXPECT_EQ(ReadFile(search_ / "file_id.diz"), kDiz);
  EXPECT_EQ(testing::ListTree(search_), (std::vector<std::string>{"FOO.ZIP", "file_id.diz"}));
}

TEST_F(ExtractTest, ExtractsSeveralMembersAndSkipsMissingOnes) {
  testing::MakeZip(search_ / "FOO.ZIP", {{"READ.ME", "a"}, {"DOCS/FOO.DOC", "b"}, {"README", "c"}});
  EXPECT_EQ(Run("PKUNZIP FOO.ZIP FOO.DOC READ.ME README. README.1ST /O > NUL"), 0);
  EXPECT_EQ(ReadFile(search_ / "FOO.DOC"), "b");
  EXPECT_EQ(ReadFile(search_ / "READ.ME"), "a");
  EXPECT_EQ(ReadFile(search_ / "README"), "c");
  EXPECT_FALSE(Exists("README.1ST"));
  EXPECT_FALSE(Exists("DOCS"));
}

TEST_F(ExtractTest, CutsAHugeMemberAtTheCapWithoutHoldingIt) {
  {
    // 300 MB of zeros, deflated by zip from a sparse file.
    std::ofstream(root_ / "FILE_ID.DIZ").close();
    fs::resize_file(root_ / "FILE_ID.DIZ", 300u << 20);
    testing::ProgramResult r = testing::RunProgram(
        {FindOnPath("zip"), "-q", (search_ / "BOMB.ZIP").string(), "FILE_ID.DIZ"}, root_.str());
    ASSERT_EQ(r.exit_code, 0) << r.err;
    fs::remove(root_ / "FILE_ID.DIZ");
  }
  rusage before{};
  getrusage(RUSAGE_SELF, &before);
  EXPECT_EQ(Run("PKUNZIP BOMB.ZIP FILE_ID.DIZ /O > NUL"), 0);
  rusage after{};
  getrusage(RUSAGE_SELF, &after);
  EXPECT_EQ(fs::file_size(search_ / "FILE_ID.DIZ"), kMemberCap);
  EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 64 * 1024) << "KiB";
}

TEST_F(ExtractTest, DamagedArchivesGiveNoMemberAndNoHang) {
  // Bytes that do not deflate, so that half the archive holds half the member.
  std::string noise;
  std::uint32_t seed = 12345;
  for (int i = 0; i < 8000; ++i)
    noise.push_back(static_cast<char>((seed = seed * 1103515245u + 12345u) >> 24));
  testing::MakeZip(root_ / "GOOD.ZIP", {{"FILE_ID.DIZ", noise}});
  std::string good = ReadFile(root_ / "GOOD.ZIP");
  // A stored member, so that one flipped byte of its data breaks the CRC.
  testing::MakeZip(root_ / "STORED.ZIP", {{"FILE_ID.DIZ", "ab"}});
  std::string stored = ReadFile(root_ / "STORED.ZIP");
  auto at = stored.find("ab");
  ASSERT_NE(at, std::string::npos);
  stored[at] = 'x';
  const std::pair<std::string, std::string> cases[] = {
      {"EMPTY.ZIP", ""},
      {"HALF.ZIP", good.substr(0, good.size() / 2)},
      {"HEAD.ZIP", good.substr(0, 40)},
      {"BADCRC.ZIP", stored},
      {"TEXT.ZIP", "this is not an archive at all\r\n"},
  };
  for (const auto& [name, bytes] : cases) {
    WriteFile(search_ / name, bytes);
    EXPECT_NE(Run("PKUNZIP " + name + " FILE_ID.DIZ /O > NUL"), 0) << name;
    if (Exists("FILE_ID.DIZ")) {
      EXPECT_LE(fs::file_size(search_ / "FILE_ID.DIZ"), kMemberCap) << name;
      EXPECT_NE(name, "BADCRC.ZIP");
      fs::remove(search_ / "FILE_ID.DIZ");
    }
    EXPECT_EQ(ReadFile(search_ / name), bytes) << name;
  }
}

TEST_F(ExtractTest, NeverOpensAFifoNamedLikeAnArchive) {
  for (std::string name : {"PIPE.ZIP", "PIPE.ARJ", "PIPE.LZH"}) {
    ASSERT_EQ(mkfifo((search_ / name).c_str(), 0644), 0);
  }
  EXPECT_EQ(Run("PKUNZIP PIPE.ZIP FILE_ID.DIZ /O > NUL"), exit_code::kBadArchive);
  EXPECT_EQ(Run("ARJ E PIPE.ARJ FILE_ID.DIZ /Y > NUL"), exit_code::kBadArchive);
  EXPECT_EQ(Run("LHA E PIPE.LZH FILE_ID.DIZ > NUL"), exit_code::kBadArchive);
  WriteFile(search_ / "AD.TXT", "ad");
  EXPECT_EQ(Run("PKZIP PIPE.ZIP AD.TXT"), exit_code::kBadArchive);
  EXPECT_EQ(Run("LHA A PIPE.LZH AD.TXT"), exit_code::kBadArchive);
  EXPECT_TRUE(fs::is_fifo(search_ / "PIPE.ZIP"));
}

TEST_F(ExtractTest, ReadsShrunkAndImplodedMembersThroughUnzip) {
  std::string text = "OLDTIMER 1.0 - packed the 1990 way\r\nby an early packer\r\n";
  for (const auto& zip :
       {testing::ShrunkZip("FILE_ID.DIZ", text), testing::ShrunkZip("SUB/file_id.diz", text),
        testing::ImplodedZip("FILE_ID.DIZ", text)}) {
    WriteFile(search_ / "OLD.ZIP", zip);
    EXPECT_EQ(Run("PKUNZIP OLD.ZIP FILE_ID.DIZ /O > NUL"), 0) << output_;
    EXPECT_EQ(ReadFile(search_ / "FILE_ID.DIZ"), text);
    EXPECT_EQ(testing::ListTree(search_), (std::vector<std::string>{"FILE_ID.DIZ", "OLD.ZIP"}));
    fs::remove(search_ / "FILE_ID.DIZ");
  }
  // Damaged: unzip finds the CRC wrong, and what it left is not taken.
  std::string bad = testing::ShrunkZip("FILE_ID.DIZ", text);
  bad[30 + 11 + 8] ^= 0x21;  // in the packed data
  WriteFile(search_ / "OLD.ZIP", bad);
  EXPECT_NE(Run("PKUNZIP OLD.ZIP FILE_ID.DIZ /O > NUL"), 0);
  EXPECT_EQ(testing::ListTree(search_), (std::vector<std::string>{"OLD.ZIP"}));
}

TEST_F(ExtractTest, HandsTheMemberOverInMemoryWithTheSameBytes) {
  testing::MakeZip(search_ / "FOO.ZIP", {{"file_id.diz", kDiz}});
  std::string taken;
  ctx_.take_member = [&](std::string_view name, std::string_view bytes) {
    if (name != "FILE_ID.DIZ") return false;
    taken = bytes;
    return true;
  };
  EXPECT_EQ(Run("PKUNZIP FOO.ZIP FILE_ID.DIZ /O > NUL"), 0);
  EXPECT_EQ(taken, kDiz);
  EXPECT_FALSE(Exists("FILE_ID.DIZ"));
  ctx_.take_member = nullptr;
  EXPECT_EQ(Run("PKUNZIP FOO.ZIP FILE_ID.DIZ /O > NUL"), 0);
  EXPECT_EQ(ReadFile(search_ / "FILE_ID.DIZ"), taken);
}

TEST_F(ExtractTest, ArjTakesTheExactStoredNameAndOnlyFiles) {
  struct Case {
    std::vector<std::pair<std::string, std::string>> files;
    std::vector<std::string> switches, patterns;
    std::string expect;
  } cases[] = {
      {{{"file_id.diz", kDiz}}, {}, {"file_id.diz"}, kDiz},
      {{{"SUB/FILE_ID.DIZ", "in folder"}, {"FILE_ID.DIZ", "at root"}},
       {},
       {"SUB/FILE_ID.DIZ", "FILE_ID.DIZ"},
       "at root"},
      {{{"SUB/File_Id.Diz", "in folder"}}, {}, {"SUB/File_Id.Diz"}, "in folder"},
      // arj e would make a real directory of this one.
      {{{"FILE_ID.DIZ/", ""}}, {"-a1", "-r"}, {"*"}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.files.front().first);
    fs::remove(search_ / "FOO.ARJ");
    testing::MakeArj(search_ / "FOO.ARJ", c.files, c.switches, c.patterns);
    int rc = Run("ARJ E FOO.ARJ FILE_ID.DIZ /Y > NUL");
    if (c.expect.empty()) {
      EXPECT_EQ(rc, exit_code::kNothingFound);
      EXPECT_EQ(testing::ListTree(search_), (std::vector<std::string>{"FOO.ARJ"}));
    } else {
      EXPECT_EQ(rc, 0) << output_;
      EXPECT_EQ(ReadFile(search_ / "FILE_ID.DIZ"), c.expect);
      EXPECT_EQ(testing::ListTree(search_), (std::vector<std::string>{"FILE_ID.DIZ", "FOO.ARJ"}));
      fs::remove(search_ / "FILE_ID.DIZ");
    }
  }
}

TEST_F(ExtractTest, ReadsAnLh1MemberThroughLha) {
  std::string text = "OLDLHARC - packed by LHarc 1.13\r\nin 1990\r\n";
  for (std::string stored : {"FILE_ID.DIZ", "File_Id.Diz"}) {
    WriteFile(search_ / "OLD.LZH", testing::Lh1Lzh(stored, text));
    EXPECT_EQ(Run("LHA E OLD.LZH FILE_ID.DIZ > NUL"), 0) << stored << output_;
    EXPECT_EQ(ReadFile(search_ / "FILE_ID.DIZ"), text) << stored;
    EXPECT_EQ(testing::ListTree(search_), (std::vector<std::string>{"FILE_ID.DIZ", "OLD.LZH"}));
    fs::remove(search_ / "FILE_ID.DIZ");
  }
  // A damaged one: lha fails its CRC and what it leaves is not taken.
  std::string bad = testing::Lh1Lzh("FILE_ID.DIZ", text);
  bad[bad.size() - 3] ^= 0x55;
  WriteFile(search_ / "OLD.LZH", bad);
  EXPECT_EQ(Run("LHA E OLD.LZH FILE_ID.DIZ > NUL"), exit_code::kNothingFound);
  EXPECT_EQ(testing::ListTree(search_), (std::vector<std::string>{"OLD.LZH"}));
}

TEST_F(ExtractTest, ArjIsStoppedAtTheCapByTheFileSizeLimit) {
  testing::MakeArj(search_ / "BIG.ARJ", {{"FILE_ID.DIZ", std::string(3u << 20, '\0')}}, {},
                   {"FILE_ID.DIZ"});
  EXPECT_EQ(Run("ARJ E BIG.ARJ FILE_ID.DIZ /Y > NUL"), 0) << output_;
  EXPECT_EQ(fs::file_size(search_ / "FILE_ID.DIZ"), kMemberCap);
  EXPECT_EQ(testing::ListTree(search_), (std::vector<std::string>{"BIG.ARJ", "FILE_ID.DIZ"}));
}

TEST_F(ExtractTest, LhaReadsStoredAndLevelTwoMembers) {
  std::string level0 = StoredLzhMember("SUB\\FILE_ID.DIZ", "in folder", 773000000) +
                       StoredLzhMember("file_id.diz", kDiz, 773000000) + std::string(1, '\0');
  std::string level2 =
      testing::Level2Lzh({{"SUB", "FILE_ID.DIZ", "in folder"}, {"", "FILE_ID.DIZ", kDiz}});
  for (const auto& bytes : {level0, level2}) {
    WriteFile(search_ / "FOO.LZH", bytes);
    EXPECT_EQ(Run("LHA E FOO.LZH FILE_ID.DIZ > NUL"), 0) << output_;
    EXPECT_EQ(ReadFile(search_ / "FILE_ID.DIZ"), kDiz);
    EXPECT_EQ(testing::ListTree(search_), (std::vector<std::string>{"FILE_ID.DIZ", "FOO.LZH"}));
    fs::remove(search_ / "FILE_ID.DIZ");
  }
  std::string one = StoredLzhMember("FILE_ID.DIZ", kDiz, 773000000) + std::string(1, '\0');
  WriteFile(search_ / "BAD.LZH", one.substr(0, one.size() - 10));
  EXPECT_NE(Run("LHA E BAD.LZH FILE_ID.DIZ > NUL"), 0);
}

}  // namespace
}  // namespace dz
