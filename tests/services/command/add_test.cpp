// Adding and moving files into ZIP, ARJ and LZH archives through the built-in
// PKZIP, ARJ and LHA: what goes in, what is skipped, and that a failure
// leaves the archive and the files as they were.
#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <map>

#include "services/archive/arj_archive.h"
#include "services/archive/lzh_archive.h"
#include "services/command/interpreter.h"
#include "services/text/fixed_text.h"
#include "tests/testing/archive_fixtures.h"
#include "tests/testing/test_support.h"

namespace dz {
namespace {

namespace fs = std::filesystem;
using testing::ReadFile;
using testing::WriteFile;

struct Format {
  std::string name;
  std::string archive;    // file name in the search directory
  std::string add, move;  // the command words before the archive
  std::string extract;    // tail to extract member %s
};

void PrintTo(const Format& f, std::ostream* os) { *os << f.name; }

const Format kFormats[] = {
    {"ZIP", "FOO.ZIP", "PKZIP", "PKZIP -M", "PKUNZIP FOO.ZIP %s /O > NUL"},
    {"ARJ", "FOO.ARJ", "ARJ A", "ARJ M", "ARJ E FOO.ARJ %s /Y > NUL"},
    {"LZH", "FOO.LZH", "LHA A", "LHA M", "LHA E FOO.LZH %s /M > NUL"},
};

// Stored names and contents of an archive, read independently of the
// interpreter (libarchive for ZIP and LZH, the arj program for ARJ).
std::map<std::string, std::string> Contents(const Format& f, const fs::path& path) {
  std::map<std::string, std::string> out;
  if (f.name == "ARJ") {
    testing::TempDir out_dir;
    testing::ProgramResult r = testing::RunProgram(
        {testing::ArjProgram(), "e", "-y", fs::absolute(path).string()}, out_dir.str());
    if (r.exit_code != 0) return {{"<error>", r.out}};
    for (const auto& e : fs::directory_iterator(out_dir.path())) {
      out[e.path().filename().string()] = ReadFile(e.path());
    }
    return out;
  }
  archive* a = archive_read_new();
  archive_read_support_format_zip(a);
  archive_read_support_format_lha(a);
  if (archive_read_open_filename(a, path.c_str(), 10240) != ARCHIVE_OK) {
    archive_read_free(a);
    return {{"<error>", "open"}};
  }
  archive_entry* e;
  while (archive_read_next_header(a, &e) == ARCHIVE_OK) {
    std::string bytes(static_cast<std::size_t>(archive_entry_size(e)), '\0');
    if (archive_read_data(a, bytes.data(), bytes.size()) != static_cast<la_ssize_t>(bytes.size())) {
      out["<error>"] = archive_entry_pathname(e);
    }
    out[archive_entry_pathname(e)] = bytes;
  }
  archive_read_free(a);
  return out;
}

class AddTest : public ::testing::TestWithParam<Format> {
 protected:
  AddTest() : search_(root_ / "search") {
    fs::create_directories(search_);
    fs::create_directories(root_ / "msgs");
    WriteFile(root_ / "msgs" / "AD.TXT", "Call our board!\r\n");
    cwd_.emplace(search_);
    ctx_.output = [this](int, std::string_view text) { output_ += text; };
  }

  int Run(const std::string& tail) { return CommandInterpreter(ctx_).RunTail(tail); }

  // A fresh archive holding FILE_ID.DIZ, made by this interpreter.
  void MakeArchive(const Format& f) {
    WriteFile(search_ / "FILE_ID.DIZ", "the description\r\n");
    ASSERT_EQ(Run(f.move + " " + f.archive + " FILE_ID.DIZ"), 0) << output_;
  }

  std::string Extracted(const Format& f, const std::string& member) {
    std::string tail = f.extract;
    tail.replace(tail.find("%s"), 2, member);
    if (Run(tail) != 0) return "<none>";
    std::string bytes = ReadFile(search_ / member);
    fs::remove(search_ / member);
    return bytes;
  }

  testing::TempDir root_;
  fs::path search_;
  std::optional<testing::CurrentDir> cwd_;
  CommandContext ctx_;
  std::string output_;
};

TEST_P(AddTest, AddsTheMessageFileAndSkipsTheDummy) {
  const Format& f = GetParam();
  MakeArchive(f);
  std::string msg = (root_ / "msgs" / "AD.TXT").string();
  EXPECT_EQ(Run(f.add + " " + f.archive + " DUMMY$$.$$$ " + msg), 0) << output_;
  // Twice: the member is replaced, not doubled.
  EXPECT_EQ(Run(f.add + " " + f.archive + " DUMMY$$.$$$ " + msg), 0) << output_;
  auto contents = Contents(f, search_ / f.archive);
  ASSERT_EQ(contents.size(), 2u) << output_;
  for (const auto& [name, bytes] : contents) {
    std::string upper = UpperAZ(name);
    EXPECT_TRUE(upper == "FILE_ID.DIZ" || upper == "AD.TXT") << name;
    EXPECT_EQ(bytes, upper == "AD.TXT" ? "Call our board!\r\n" : "the description\r\n");
  }
  EXPECT_EQ(Extracted(f, "AD.TXT"), "Call our board!\r\n");
  EXPECT_EQ(Extracted(f, "FILE_ID.DIZ"), "the description\r\n");
  EXPECT_TRUE(fs::exists(root_ / "msgs" / "AD.TXT"));
  EXPECT_EQ(testing::ListTree(search_), std::vector<std::string>{f.archive});
}

TEST_P(AddTest, MovesTheFileInAndOnlyThenDeletesIt) {
  const Format& f = GetParam();
  MakeArchive(f);
  EXPECT_FALSE(fs::exists(search_ / "FILE_ID.DIZ"));
  WriteFile(search_ / "FILE_NFO.DIZ", "captured text\r\nSPEC line\r\n");
  EXPECT_EQ(Run(f.move + " " + f.archive + " FILE_NFO.DIZ"), 0) << output_;
  EXPECT_FALSE(fs::exists(search_ / "FILE_NFO.DIZ"));
  EXPECT_EQ(Extracted(f, "FILE_NFO.DIZ"), "captured text\r\nSPEC line\r\n");
  EXPECT_EQ(Contents(f, search_ / f.archive).size(), 2u);
}

TEST_P(AddTest, DoesNothingWhenNoFileExists) {
  const Format& f = GetParam();
  MakeArchive(f);
  std::string before = ReadFile(search_ / f.archive);
  EXPECT_EQ(Run(f.add + " " + f.archive + " DUMMY$$.$$$ NOSUCH.TXT"), exit_code::kNothingToDo);
  EXPECT_EQ(ReadFile(search_ / f.archive), before);
}

TEST_P(AddTest, AFailedAddLeavesArchiveAndFileByteForByte) {
  const Format& f = GetParam();
  const std::string damaged[] = {"this is not an archive\r\n",
                                 std::string("\x60\xea\x05", 3) + "PK\x03\x04"};
  for (const auto& bytes : damaged) {
    WriteFile(search_ / f.archive, bytes);
    WriteFile(search_ / "FILE_NFO.DIZ", "keep me");
    EXPECT_NE(Run(f.move + " " + f.archive + " FILE_NFO.DIZ"), 0);
    EXPECT_EQ(ReadFile(search_ / f.archive), bytes);
    EXPECT_EQ(ReadFile(search_ / "FILE_NFO.DIZ"), "keep me");
    // No temporary file stays behind.
    EXPECT_EQ(testing::ListTree(search_), (std::vector<std::string>{"FILE_NFO.DIZ", f.archive}));
  }
}

INSTANTIATE_TEST_SUITE_P(Formats, AddTest, ::testing::ValuesIn(kFormats),
                         [](const auto& info) { return info.param.name; });

TEST(LzhWriter, WritesArchivesThatLhaAcceptsAndKeepsOtherMembers) {
  testing::TempDir dir;
  testing::CurrentDir cwd(dir.path());
  // An archive of another packer's headers (level 2, in a folder) gets a member.
  WriteFile(dir / "FOO.LZH", testing::Level2Lzh({{"DOCS", "INFO.TXT", "kept as it was"}}));
  WriteFile(dir / "FILE_NFO.DIZ", "new member\r\n");
  CommandContext ctx;
  ctx.output = [](int, std::string_view) {};
  ASSERT_EQ(CommandInterpreter(ctx).RunTail("LHA M FOO.LZH FILE_NFO.DIZ"), 0);
  std::vector<LzhMember> members;
  ASSERT_TRUE(ReadLzhMembers((dir / "FOO.LZH").string(), members));
  ASSERT_EQ(members.size(), 2u);
  EXPECT_EQ(members[0].name, "DOCS/INFO.TXT");
  EXPECT_EQ(members[1].name, "FILE_NFO.DIZ");
  EXPECT_EQ(members[1].method, "-lh0-");
  testing::ProgramResult r = testing::RunProgram({FindOnPath("lha"), "t", "FOO.LZH"}, dir.str());
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  r = testing::RunProgram({FindOnPath("lha"), "p", "FOO.LZH", "file_nfo.diz"}, dir.str());
  EXPECT_NE(r.out.find("new member\r\n"), std::string::npos) << r.out << r.err;
}

}  // namespace
}  // namespace dz
