// ARJ archives read and written in-process, checked against the arj program:
// members it stored and packed by every method come out byte for byte with
// no arj on PATH, damaged and hostile archives are refused without a change,
// and what the writer makes passes `arj t` with every other member kept.
#include "services/archive/arj_archive.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>

#include "services/archive/archive_check.h"
#include "services/command/builtin_commands.h"
#include "services/command/interpreter.h"
#include "tests/testing/archive_fixtures.h"
#include "tests/testing/test_support.h"

namespace dz {
namespace {

namespace fs = std::filesystem;
using testing::ReadFile;
using testing::WriteFile;

// Text that packs well, then bytes that do not, then the text again from
// far back: literals, short and long matches, more than one block.
std::string MixedBytes(std::size_t size) {
  std::string out;
  std::uint32_t seed = 12345;
  while (out.size() < size) {
    for (int i = 0; i < 200 && out.size() < size; ++i)
      out += "FILE " + std::to_string(i * 7 % 13) + " - a line of a description\r\n";
    for (int i = 0; i < 3000 && out.size() < size; ++i) {
      seed = seed * 1103515245u + 12345u;
      out.push_back(static_cast<char>(seed >> 24));
    }
  }
  return out;
}

ArjLayout Layout(const fs::path& path) {
  ArjLayout layout;
  const std::string bytes = ReadFile(path);
  StringByteSource source(bytes);
  EXPECT_TRUE(ReadArjLayout(source, layout).ok()) << path;
  return layout;
}

// The header and packed bytes of each member, by name.
std::map<std::string, std::string> RawMembers(const fs::path& path) {
  std::string bytes = ReadFile(path);
  std::map<std::string, std::string> raw;
  for (const ArjMember& m : Layout(path).members) {
    raw[m.name] = bytes.substr(m.offset, m.data_offset + m.packed_size - m.offset);
  }
  return raw;
}

class ArjTest : public ::testing::Test {
 protected:
  ArjTest() : search_(root_ / "search"), bin_(root_ / "bin") {
    fs::create_directories(search_);
    fs::create_directories(bin_);
    cwd_.emplace(search_);
    ctx_.output = [this](int, std::string_view text) { output_ += text; };
    // Nothing but the interpreter itself may read or write these archives.
    arj_ = testing::ArjProgram();
    const char* path = std::getenv("PATH");
    saved_path_ = path ? path : "";
    setenv("PATH", bin_.c_str(), 1);
  }
  ~ArjTest() override { setenv("PATH", saved_path_.c_str(), 1); }

  int Run(const std::string& tail) {
    output_.clear();
    return CommandInterpreter(ctx_).RunTail(tail);
  }
  testing::ProgramResult Arj(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {arj_};
    argv.insert(argv.end(), args.begin(), args.end());
    return testing::RunProgram(argv, search_.string(), {"PATH=" + saved_path_});
  }

  testing::TempDir root_;
  fs::path search_, bin_;
  std::optional<testing::CurrentDir> cwd_;
  CommandContext ctx_;
  std::string output_, arj_, saved_path_;
};

TEST_F(ArjTest, ReadsMembersStoredAndPackedByEveryMethod) {
  const std::string small = MixedBytes(300000);
  const std::string large = MixedBytes(kMemberCap + 500000);
  for (std::string method : {"-m0", "-m1", "-m2", "-m3", "-m4"}) {
    for (const std::string* bytes : {&small, &large}) {
      SCOPED_TRACE(method + " " + std::to_string(bytes->size()));
      fs::remove(search_ / "FOO.ARJ");
      testing::MakeArj(search_ / "FOO.ARJ",
                       {{"README.TXT", "other"}, {"FILE_ID.DIZ", *bytes}, {"X.BIN", *bytes}},
                       {method}, {"README.TXT", "FILE_ID.DIZ", "X.BIN"});
      EXPECT_EQ(Run("ARJ E FOO.ARJ FILE_ID.DIZ /Y > NUL"), 0) << output_;
      // A member larger than the cap comes out cut at the cap.
      EXPECT_EQ(ReadFile(search_ / "FILE_ID.DIZ"), bytes->substr(0, kMemberCap));
      fs::remove(search_ / "FILE_ID.DIZ");
    }
  }
}

TEST_F(ArjTest, RefusesAPackedMemberThatFailsItsCrc) {
  testing::MakeArj(search_ / "FOO.ARJ", {{"FILE_ID.DIZ", MixedBytes(50000)}}, {"-m1"},
                   {"FILE_ID.DIZ"});
  std::string bytes = ReadFile(search_ / "FOO.ARJ");
  const ArjMember m = Layout(search_ / "FOO.ARJ").members.at(0);
  bytes[m.data_offset + m.packed_size / 2] ^= 0x10;
  WriteFile(search_ / "FOO.ARJ", bytes);
  EXPECT_EQ(Run("ARJ E FOO.ARJ FILE_ID.DIZ /Y > NUL"), exit_code::kBadArchive);
  EXPECT_NE(output_.find("ARJ: FOO.ARJ: FILE_ID.DIZ: "), std::string::npos) << output_;
  EXPECT_EQ(testing::ListTree(search_), std::vector<std::string>{"FOO.ARJ"});
}

TEST_F(ArjTest, TakesOnlyTheBaseNameOfNamesThatLeadElsewhere) {
  for (std::string name :
       {"../../FILE_ID.DIZ", "/tmp/FILE_ID.DIZ", "C:\\DOS\\..\\FILE_ID.DIZ", "..\\FILE_ID.DIZ"}) {
    SCOPED_TRACE(name);
    WriteFile(search_ / "EVIL.ARJ", testing::StoredArj({{name, "landed here"}}));
    EXPECT_EQ(Run("ARJ E EVIL.ARJ FILE_ID.DIZ /Y > NUL"), 0) << output_;
    EXPECT_EQ(ReadFile(search_ / "FILE_ID.DIZ"), "landed here");
    fs::remove(search_ / "FILE_ID.DIZ");
    EXPECT_EQ(testing::ListTree(root_.path()),
              (std::vector<std::string>{"bin", "search", "search/EVIL.ARJ"}));
  }
}

// Every cut at or next to a header boundary, a flipped header byte, a
// member's bytes said to run past the end: each is damage that no writer
// gets to see, and the archive stays as it was.
TEST_F(ArjTest, NeverWritesIntoADamagedArchive) {
  testing::MakeArj(search_ / "FOO.ARJ",
                   {{"FILE_ID.DIZ", "the description\r\n"}, {"B.BIN", MixedBytes(9000)}}, {"-m1"},
                   {"FILE_ID.DIZ", "B.BIN"});
  const std::string whole = ReadFile(search_ / "FOO.ARJ");
  const ArjLayout layout = Layout(search_ / "FOO.ARJ");
  std::vector<std::pair<std::string, std::string>> damaged;
  std::vector<std::uint64_t> cuts = {2, 4, layout.members_offset, layout.end_offset,
                                     layout.end_offset + 2};
  for (const ArjMember& m : layout.members) {
    for (std::uint64_t at : {m.offset, m.offset + 4, m.data_offset - 2, m.data_offset})
      cuts.push_back(at);
  }
  for (std::uint64_t cut : cuts) {
    for (std::uint64_t at : {cut, cut + 1})
      damaged.emplace_back("cut at " + std::to_string(at), whole.substr(0, at));
  }
  std::string bad_crc = whole;
  bad_crc[layout.members[1].offset + 40] ^= 0x01;  // in the second member's name
  damaged.emplace_back("header CRC", bad_crc);
  std::string bad_main = whole;
  bad_main[10] ^= 0x01;
  damaged.emplace_back("main header CRC", bad_main);

  WriteFile(search_ / "AD.TXT", "Call our board!\r\n");
  for (const auto& [what, bytes] : damaged) {
    SCOPED_TRACE(what);
    WriteFile(search_ / "FOO.ARJ", bytes);
    EXPECT_FALSE(CheckArchiveForWriting(ArchiveType::kArj, (search_ / "FOO.ARJ").string()).ok());
    EXPECT_EQ(Run("ARJ A FOO.ARJ DUMMY$$.$$$ AD.TXT"), exit_code::kBadArchive);
    EXPECT_EQ(output_.rfind("ARJ: FOO.ARJ: damaged ARJ archive (", 0), 0u) << output_;
    EXPECT_EQ(ReadFile(search_ / "FOO.ARJ"), bytes);
    EXPECT_EQ(testing::ListTree(search_), (std::vector<std::string>{"AD.TXT", "FOO.ARJ"}));
  }
  // A cut after FILE_ID.DIZ still gives it, and says the rest is damaged.
  WriteFile(search_ / "FOO.ARJ", whole.substr(0, layout.members[1].data_offset + 5));
  EXPECT_EQ(Run("ARJ E FOO.ARJ FILE_ID.DIZ /Y > NUL"), 0);
  EXPECT_EQ(ReadFile(search_ / "FILE_ID.DIZ"), "the description\r\n");
  EXPECT_EQ(output_.rfind("ARJ: FOO.ARJ: archive cut short in B.BIN\n", 0), 0u) << output_;
}

TEST_F(ArjTest, AddedMembersPassArjTestAndEveryOtherMemberStaysByteForByte) {
  WriteFile(search_ / "AD.TXT", "Call our board!\r\n");
  for (std::string method : {"-m0", "-m1", "-m2", "-m3", "-m4"}) {
    SCOPED_TRACE(method);
    fs::remove(search_ / "FOO.ARJ");
    testing::MakeArj(search_ / "FOO.ARJ",
                     {{"FILE_ID.DIZ", "the description\r\n"},
                      {"DOCS/MANUAL.TXT", MixedBytes(40000)},
                      {"FILE_NFO.DIZ", "an old one"}},
                     {method, "-r"}, {"*"});
    const std::map<std::string, std::string> before = RawMembers(search_ / "FOO.ARJ");
    const std::string main_before =
        ReadFile(search_ / "FOO.ARJ").substr(0, Layout(search_ / "FOO.ARJ").members_offset);
    WriteFile(search_ / "FILE_NFO.DIZ", "captured text\r\n");
    ASSERT_EQ(Run("ARJ A FOO.ARJ DUMMY$$.$$$ AD.TXT"), 0) << output_;
    ASSERT_EQ(Run("ARJ M FOO.ARJ FILE_NFO.DIZ"), 0) << output_;

    testing::ProgramResult t = Arj({"t", "FOO.ARJ"});
    EXPECT_EQ(t.exit_code, 0) << t.out << t.err;
    std::map<std::string, std::string> after = RawMembers(search_ / "FOO.ARJ");
    EXPECT_EQ(ReadFile(search_ / "FOO.ARJ").substr(0, main_before.size()), main_before);
    for (const auto& [name, raw] : before) {
      if (name == "FILE_NFO.DIZ") continue;
      EXPECT_EQ(after[name], raw) << name;
    }
    EXPECT_EQ(after.size(), 4u);
    // The arj program reads what was added.
    testing::ProgramResult p = Arj({"p", "FOO.ARJ", "FILE_NFO.DIZ"});
    EXPECT_NE(p.out.find("captured text\r\n"), std::string::npos) << p.out;
    EXPECT_EQ(p.out.find("an old one"), std::string::npos) << p.out;
    p = Arj({"p", "FOO.ARJ", "AD.TXT"});
    EXPECT_NE(p.out.find("Call our board!\r\n"), std::string::npos) << p.out;
  }
  // A new archive too.
  ASSERT_EQ(Run("ARJ A NEW.ARJ AD.TXT"), 0) << output_;
  testing::ProgramResult t = Arj({"t", "NEW.ARJ"});
  EXPECT_EQ(t.exit_code, 0) << t.out << t.err;
}

TEST_F(ArjTest, LeavesArchivesOfSeveralVolumesAlone) {
  WriteFile(search_ / "AD.TXT", "Call our board!\r\n");
  testing::MakeArj(search_ / "VOL.ARJ", {{"BIG.BIN", MixedBytes(200000)}}, {"-m0", "-v60k", "-y"},
                   {"BIG.BIN"});
  const std::string before = ReadFile(search_ / "VOL.ARJ");
  EXPECT_EQ(Run("ARJ A VOL.ARJ AD.TXT"), exit_code::kBadArchive);
  EXPECT_NE(output_.find("several volumes"), std::string::npos) << output_;
  EXPECT_EQ(ReadFile(search_ / "VOL.ARJ"), before);
}

}  // namespace
}  // namespace dz
