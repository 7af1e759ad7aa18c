// Extraction by the built-in TAR -xf from today's upload formats, built for
// real: 7-Zip and TAR (plain, gzip, bzip2, xz) by libarchive's writer, RAR 4,
// RAR 5 and CAB by the fixtures' generators. The same member rules as for
// ZIP and LZH: base name ignoring case, the root preferred, regular members
// only, never along the member's path, at most the cap.
#include <gtest/gtest.h>
#include <zip.h>

#include <filesystem>
#include <optional>

#include "services/command/interpreter.h"
#include "tests/testing/modern_archive_fixtures.h"
#include "tests/testing/test_support.h"

namespace dz {
namespace {

namespace fs = std::filesystem;
using testing::ReadFile;
using testing::StoredMember;
using testing::WriteFile;
using testing::WrittenFormat;
using testing::ZipMember;

class ModernExtract : public ::testing::Test {
 protected:
  ModernExtract() : search_(root_ / "search") {
    fs::create_directories(search_);
    cwd_.emplace(search_);
    ctx_.output = [this](int, std::string_view text) { output_ += text; };
    ctx_.timeout_seconds = 20;
  }

  int Run(const std::string& tail) { return CommandInterpreter(ctx_).RunTail(tail); }
  std::vector<std::string> Tree() const { return testing::ListTree(root_.path()); }

  testing::TempDir root_;
  fs::path search_;
  std::optional<testing::CurrentDir> cwd_;
  CommandContext ctx_;
  std::string output_;
};

const std::string kDiz = "FOO 2.0 - a modern upload\r\nsecond line\r\n";

struct Written {
  const char* name;
  WrittenFormat format;
};
const Written kWritten[] = {{"FOO.7Z", WrittenFormat::k7Zip},
                            {"FOO.TAR", WrittenFormat::kTar},
                            {"FOO.TGZ", WrittenFormat::kTarGz},
                            {"FOO.TBZ", WrittenFormat::kTarBz2},
                            {"FOO.TXZ", WrittenFormat::kTarXz}};

TEST_F(ModernExtract, ReadsEveryFormatByItsContentWhateverTheMembersCase) {
  std::vector<std::pair<std::string, std::string>> uploads;  // name, bytes
  for (const Written& w : kWritten) {
    testing::MakeWithLibarchive(root_ / "made", w.format,
                                {{"PROG.EXE", "MZ"}, {"file_id.diz", kDiz}, {"DOC/README", "r"}});
    uploads.emplace_back(w.name, ReadFile(root_ / "made"));
    fs::remove(root_ / "made");
  }
  const std::vector<StoredMember> stored = {{"PROG.EXE", "MZ"}, {"File_Id.Diz", kDiz}};
  uploads.emplace_back("FOO.RAR", testing::Rar4Stored(stored));
  uploads.emplace_back("FOO5.RAR", testing::Rar5Stored(stored));
  uploads.emplace_back("FOO.CAB", testing::CabStored(stored));
  for (const auto& [name, bytes] : uploads) {
    SCOPED_TRACE(name);
    WriteFile(search_ / name, bytes);
    output_.clear();
    EXPECT_EQ(Run("TAR -xf " + name + " FILE_ID.DIZ > NUL"), 0) << output_;
    EXPECT_EQ(ReadFile(search_ / "FILE_ID.DIZ"), kDiz);
    fs::remove(search_ / "FILE_ID.DIZ");
    EXPECT_EQ(ReadFile(search_ / name), bytes);
    fs::remove(search_ / name);
  }
}

TEST_F(ModernExtract, PrefersTheRootAndTakesNoLinkNoFolderAndNothingAlongItsPath) {
  struct Case {
    std::vector<ZipMember> members;
    std::string expect;  // "" none
  } cases[] = {
      {{{"SUB/FILE_ID.DIZ", "in folder"}, {"FILE_ID.DIZ", "at root"}}, "at root"},
      {{{"./FILE_ID.DIZ", "at root"}, {"SUB/FILE_ID.DIZ", "in folder"}}, "at root"},
      {{{"SUB/DEEPER/FILE_ID.DIZ", "in folder"}}, "in folder"},
      {{{"../../FILE_ID.DIZ", "dotdot"}}, "dotdot"},
      {{{"/tmp/FILE_ID.DIZ", "absolute"}}, "absolute"},
      {{{"FILE_ID.DIZ", "/etc/passwd", ZipMember::Kind::kSymlink}}, ""},
      {{{"FILE_ID.DIZ", "", ZipMember::Kind::kDirectory}}, ""},
      {{{"FILE_ID.DIZ", "../../x", ZipMember::Kind::kSymlink}, {"SUB/FILE_ID.DIZ", "real"}},
       "real"},
  };
  for (WrittenFormat format : {WrittenFormat::k7Zip, WrittenFormat::kTarGz}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(c.members.front().name + " / " + c.expect);
      testing::MakeWithLibarchive(search_ / "FOO.7Z", format, c.members);
      const int rc = Run("TAR -xf FOO.7Z FILE_ID.DIZ > NUL");
      if (c.expect.empty()) {
        EXPECT_EQ(rc, exit_code::kNothingFound) << output_;
        EXPECT_EQ(Tree(), (std::vector<std::string>{"search", "search/FOO.7Z"}));
      } else {
        EXPECT_EQ(rc, 0) << output_;
        EXPECT_EQ(ReadFile(search_ / "FILE_ID.DIZ"), c.expect);
        EXPECT_FALSE(fs::is_symlink(search_ / "FILE_ID.DIZ"));
        EXPECT_EQ(Tree(),
                  (std::vector<std::string>{"search", "search/FILE_ID.DIZ", "search/FOO.7Z"}));
      }
      fs::remove(search_ / "FILE_ID.DIZ");
    }
  }
}

TEST_F(ModernExtract, ASolidArchiveIsReadToItsLastMemberAndAHugeOneOnlyToTheCap) {
  std::vector<ZipMember> many;
  for (int i = 0; i < 300; ++i)
    many.push_back({"DATA/PART" + std::to_string(i) + ".BIN", std::string(4000, 'a' + i % 26)});
  many.push_back({"FILE_ID.DIZ", kDiz});
  testing::MakeWithLibarchive(search_ / "SOLID.7Z", WrittenFormat::k7Zip, many);
  EXPECT_EQ(Run("TAR -xf SOLID.7Z FILE_ID.DIZ > NUL"), 0) << output_;
  EXPECT_EQ(ReadFile(search_ / "FILE_ID.DIZ"), kDiz);
  fs::remove(search_ / "FILE_ID.DIZ");

  ctx_.member_cap = 64 * 1024;
  const std::string huge(3 * 1024 * 1024, 'h');
  testing::MakeWithLibarchive(search_ / "HUGE.7Z", WrittenFormat::k7Zip, {{"FILE_ID.DIZ", huge}});
  WriteFile(search_ / "HUGE.RAR", testing::Rar4Stored({{"FILE_ID.DIZ", huge}}));
  for (std::string name : {"HUGE.7Z", "HUGE.RAR"}) {
    EXPECT_EQ(Run("TAR -xf " + name + " FILE_ID.DIZ > NUL"), 0) << output_;
    EXPECT_EQ(ReadFile(search_ / "FILE_ID.DIZ"), huge.substr(0, ctx_.member_cap)) << name;
    fs::remove(search_ / "FILE_ID.DIZ");
  }
}

TEST_F(ModernExtract, DamagedAndEncryptedArchivesGiveNoMemberAndLeaveNothing) {
  testing::MakeWithLibarchive(root_ / "GOOD.7Z", WrittenFormat::k7Zip,
                              {{"FILE_ID.DIZ", kDiz + std::string(20000, 'x')}});
  testing::MakeWithLibarchive(root_ / "GOOD.TGZ", WrittenFormat::kTarGz,
                              {{"FILE_ID.DIZ", kDiz + std::string(20000, 'x')}});
  const std::string seven = ReadFile(root_ / "GOOD.7Z");
  const std::string tgz = ReadFile(root_ / "GOOD.TGZ");
  std::string flipped = tgz;
  for (std::size_t i = 20; i < 60; ++i) flipped[i] = static_cast<char>(flipped[i] ^ 0x5A);
  // (libarchive does not check the data CRC of a stored RAR 4 member; its
  // header's CRC it does.)
  std::string bad_header = testing::Rar4Stored({{"FILE_ID.DIZ", kDiz}});
  bad_header[bad_header.find("FILE_ID")] = 'W';
  const std::pair<std::string, std::string> uploads[] = {
      {"CUT.7Z", seven.substr(0, seven.size() / 2)},
      {"HEAD.7Z", seven.substr(0, 40)},
      {"CUT.TGZ", tgz.substr(0, tgz.size() / 2)},
      {"FLIP.TGZ", flipped},
      {"JUNK.7Z", "not a 7-Zip archive at all, only text"},
      {"EMPTY.RAR", ""},
      {"HEADER.RAR", bad_header},
      {"LOCKED.RAR", testing::Rar4Stored({{"FILE_ID.DIZ", kDiz, true}})},
      {"CUT.CAB", testing::CabStored({{"FILE_ID.DIZ", kDiz}}).substr(0, 50)},
  };
  for (const auto& [name, bytes] : uploads) {
    SCOPED_TRACE(name);
    WriteFile(search_ / name, bytes);
    output_.clear();
    EXPECT_NE(Run("TAR -xf " + name + " FILE_ID.DIZ > NUL"), 0) << output_;
    EXPECT_FALSE(fs::exists(search_ / "FILE_ID.DIZ")) << output_;
    if (name == "LOCKED.RAR") {
      EXPECT_NE(output_.find("TAR: LOCKED.RAR: encrypted"), std::string::npos) << output_;
    }
    EXPECT_EQ(testing::ListTree(search_), std::vector<std::string>{name});
    fs::remove(search_ / name);
  }
}

// An encrypted member is never handed out as its stored bytes, in a ZIP
// either; an unencrypted one of the same name in a folder serves instead.
TEST_F(ModernExtract, EncryptedZipMembersAreNotTakenEither) {
  const std::string secret = "the encrypted description\r\n";
  int error = 0;
  zip_t* z = zip_open((search_ / "LOCKED.ZIP").c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  ASSERT_NE(z, nullptr);
  const zip_int64_t pkware =
      zip_file_add(z, "FILE_ID.DIZ", zip_source_buffer(z, secret.data(), secret.size(), 0), 0);
  ASSERT_EQ(
      zip_file_set_encryption(z, static_cast<zip_uint64_t>(pkware), ZIP_EM_TRAD_PKWARE, "password"),
      0);
  const zip_int64_t aes =
      zip_file_add(z, "README.1ST", zip_source_buffer(z, secret.data(), secret.size(), 0), 0);
  ASSERT_EQ(zip_file_set_encryption(z, static_cast<zip_uint64_t>(aes), ZIP_EM_AES_256, "password"),
            0);
  zip_file_add(z, "SUB/README.1ST", zip_source_buffer(z, kDiz.data(), kDiz.size(), 0), 0);
  ASSERT_EQ(zip_close(z), 0);

  EXPECT_EQ(Run("PKUNZIP LOCKED.ZIP FILE_ID.DIZ /O > NUL"), exit_code::kNothingFound) << output_;
  EXPECT_NE(output_.find("PKUNZIP: LOCKED.ZIP: encrypted"), std::string::npos) << output_;
  EXPECT_EQ(Run("PKUNZIP LOCKED.ZIP README.1ST /O > NUL"), 0) << output_;
  EXPECT_EQ(ReadFile(search_ / "README.1ST"), kDiz);
  EXPECT_EQ(testing::ListTree(search_), (std::vector<std::string>{"LOCKED.ZIP", "README.1ST"}));
}

TEST_F(ModernExtract, OnlyExtractsAndSaysHowToCallIt) {
  WriteFile(search_ / "FOO.RAR", testing::Rar4Stored({{"FILE_ID.DIZ", kDiz}}));
  const std::string before = ReadFile(search_ / "FOO.RAR");
  EXPECT_EQ(Run("TAR -cf FOO.RAR FILE_ID.DIZ"), exit_code::kBadCommand);
  EXPECT_EQ(Run("TAR FOO.RAR FILE_ID.DIZ"), exit_code::kBadCommand);
  EXPECT_EQ(Run("TAR -xf FOO.RAR"), exit_code::kBadCommand);
  EXPECT_NE(output_.find("TAR -xf ARCHIVE MEMBER"), std::string::npos) << output_;
  EXPECT_EQ(ReadFile(search_ / "FOO.RAR"), before);
  EXPECT_EQ(testing::ListTree(search_), std::vector<std::string>{"FOO.RAR"});
}

}  // namespace
}  // namespace dz
