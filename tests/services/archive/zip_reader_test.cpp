// The in-process ZIP reader on real archives (made by the zip program, by
// libzip and by the fixtures' early-method packer): it either chooses what
// the libarchive scan chooses, member for member, or leaves the archive
// whole to that scan; and PKUNZIP, which reads ZIPs through it, delivers
// the right member, or none from a damaged archive, and leaves the upload
// as it was.
#include "services/archive/zip_reader.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <filesystem>
#include <optional>

#include "services/archive/libarchive_reader.h"
#include "services/command/helper_process.h"
#include "services/command/interpreter.h"
#include "tests/testing/archive_fixtures.h"
#include "tests/testing/test_support.h"

namespace dz {
namespace {

namespace fs = std::filesystem;
using testing::ReadFile;
using testing::WriteFile;
using testing::ZipMember;

const std::vector<std::string> kAsked = {"FILE_ID.DIZ", "README.1ST", "DESC.SDI"};
const std::string kDiz = "ZIPPER 3.1 - packs and unpacks\r\nfor the board's file area\r\n";

// Text that deflates well but not to nothing, so that cuts land inside data.
std::string Prose(std::size_t size) {
  std::string text;
  for (int i = 0; text.size() < size; ++i)
    text += "line " + std::to_string(i * 7919 % 10007) + " of the upload's manual\r\n";
  text.resize(size);
  return text;
}

struct Scans {
  std::optional<MemberScan> own;
  MemberWishList own_wishes{kAsked};
  MemberScan libarchive;
  MemberWishList libarchive_wishes{kAsked};
};

// Both readers over the same file, each with fresh wishes.
Scans ScanBoth(const fs::path& path, std::size_t cap) {
  Scans s;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  EXPECT_GE(fd, 0) << path;
  struct stat st {};
  EXPECT_EQ(::fstat(fd, &st), 0);
  FileByteSource source(fd, static_cast<std::uint64_t>(st.st_size));
  s.own = ScanZipInProcess(source, s.own_wishes, cap);
  s.libarchive = ScanWithLibarchive(ArchiveType::kZip, source, s.libarchive_wishes, cap);
  ::close(fd);
  return s;
}

// What the scan left for the delivery: per wish, the member it chose.
std::vector<std::string> Chosen(const MemberWishList& wishes) {
  std::vector<std::string> out;
  for (const auto& w : wishes.wishes())
    out.push_back(w.chosen ? w.stored_name + " = " + w.bytes : "(none)");
  return out;
}

// Nothing the delivery and its messages depend on differs.
void ExpectSameAsLibarchive(const Scans& s) {
  ASSERT_TRUE(s.own.has_value());
  EXPECT_EQ(Chosen(s.own_wishes), Chosen(s.libarchive_wishes));
  EXPECT_EQ(s.own->readable, s.libarchive.readable);
  EXPECT_EQ(s.own->encrypted, s.libarchive.encrypted);
  EXPECT_EQ(s.own->undecodable, s.libarchive.undecodable);
}

// Left whole to libarchive, the wishes untouched.
void ExpectLeftToLibarchive(const Scans& s) {
  EXPECT_FALSE(s.own.has_value());
  for (const auto& w : s.own_wishes.wishes()) EXPECT_FALSE(w.chosen) << w.name;
}

class ZipReaderTest : public ::testing::Test {
 protected:
  ZipReaderTest() : made_(root_ / "made"), search_(root_ / "search") {
    fs::create_directories(made_);
    fs::create_directories(search_);
    cwd_.emplace(search_);
    ctx_.output = [this](int, std::string_view text) { output_ += text; };
    ctx_.timeout_seconds = 20;
  }

  int Run(const std::string& tail) {
    output_.clear();
    return CommandInterpreter(ctx_).RunTail(tail);
  }

  // Runs the zip program in a staging directory holding `files`, `input`
  // its standard input (a comment, for -z); to a pipe when `streamed`.
  // Returns the archive's bytes.
  std::string ZipProgram(const std::vector<std::pair<std::string, std::string>>& files,
                         const std::vector<std::string>& options, const std::string& input = "",
                         bool streamed = false) {
    fs::path stage = made_ / "stage";
    fs::remove_all(stage);
    fs::create_directories(stage);
    std::string names;
    for (const auto& [name, bytes] : files) {
      fs::create_directories((stage / name).parent_path());
      WriteFile(stage / name, bytes);
      names += " '" + name + "'";
    }
    WriteFile(made_ / "input", input);
    const std::string out = "'" + (made_ / "OUT.ZIP").string() + "'";
    std::string command = "'" + FindOnPath("zip") + "' -q";
    for (const auto& o : options) command += " " + o;
    command += streamed ? " -" + names + " < '" + (made_ / "input").string() + "' | cat > " + out
                        : " " + out + names + " < '" + (made_ / "input").string() + "'";
    testing::ProgramResult r = testing::RunProgram({"/bin/sh", "-c", command}, stage.string());
    EXPECT_EQ(r.exit_code, 0) << command << r.err;
    std::string bytes = ReadFile(made_ / "OUT.ZIP");
    fs::remove_all(stage);
    fs::remove(made_ / "input");
    fs::remove(made_ / "OUT.ZIP");
    return bytes;
  }

  std::string Libzip(const std::vector<ZipMember>& members) {
    testing::MakeZip(made_ / "LIB.ZIP", members);
    std::string bytes = ReadFile(made_ / "LIB.ZIP");
    fs::remove(made_ / "LIB.ZIP");
    return bytes;
  }

  Scans ScanBytes(const std::string& bytes) {
    WriteFile(made_ / "SCAN.ZIP", bytes);
    return ScanBoth(made_ / "SCAN.ZIP", ctx_.member_cap);
  }

  std::vector<std::string> Tree() const { return testing::ListTree(root_.path() / "search"); }

  testing::TempDir root_;
  fs::path made_;
  fs::path search_;
  std::optional<testing::CurrentDir> cwd_;
  CommandContext ctx_;
  std::string output_;
};

TEST_F(ZipReaderTest, ReadsStoredAndDeflatedMembersAsLibarchiveDoes) {
  const std::string manual = Prose(20000);
  struct Case {
    std::string label;
    std::string zip;
    std::string expect;  // FILE_ID.DIZ as delivered
  } cases[] = {
      {"deflated", ZipProgram({{"FILE_ID.DIZ", kDiz}, {"MANUAL.TXT", manual}}, {"-9"}), kDiz},
      {"stored", ZipProgram({{"MANUAL.TXT", manual}, {"FILE_ID.DIZ", kDiz}}, {"-0"}), kDiz},
      {"in a folder only", ZipProgram({{"DOCS/FILE_ID.DIZ", kDiz}, {"MANUAL.TXT", manual}}, {}),
       kDiz},
      {"folder first, root wins",
       ZipProgram({{"DOCS/FILE_ID.DIZ", "in folder"}, {"FILE_ID.DIZ", kDiz}}, {}), kDiz},
      {"root first, root wins", Libzip({{"FILE_ID.DIZ", kDiz}, {"DOCS/FILE_ID.DIZ", "in folder"}}),
       kDiz},
      {"lower case, with README.1ST",
       Libzip({{"file_id.diz", kDiz}, {"readme.1st", manual}, {"PROG.EXE", "MZ"}}), kDiz},
      {"with an archive comment",
       ZipProgram({{"FILE_ID.DIZ", kDiz}}, {"-z"}, "Uploaded to the board\nCall us!\n"), kDiz},
      // Written to a pipe: sizes and CRC only in data descriptors.
      {"streamed", ZipProgram({{"FILE_ID.DIZ", kDiz}, {"MANUAL.TXT", manual}}, {}, "", true), kDiz},
      // A DOS packer's backslashes: the member is in a folder.
      {"backslashes", Libzip({{"DOCS\\FILE_ID.DIZ", kDiz}}), kDiz},
      {"empty member", Libzip({{"FILE_ID.DIZ", ""}}), ""},
      {"link and directory skipped",
       Libzip({{"FILE_ID.DIZ", "/etc/passwd", ZipMember::Kind::kSymlink},
               {"DESC.SDI/", "", ZipMember::Kind::kDirectory},
               {"SUB/FILE_ID.DIZ", kDiz}}),
       kDiz},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    ExpectSameAsLibarchive(ScanBytes(c.zip));
    WriteFile(search_ / "UP.ZIP", c.zip);
    EXPECT_EQ(Run("PKUNZIP UP.ZIP FILE_ID.DIZ /O > NUL"), 0) << output_;
    EXPECT_EQ(ReadFile(search_ / "FILE_ID.DIZ"), c.expect);
    EXPECT_EQ(Tree(), (std::vector<std::string>{"FILE_ID.DIZ", "UP.ZIP"}));
    EXPECT_EQ(ReadFile(search_ / "UP.ZIP"), c.zip);
    fs::remove(search_ / "FILE_ID.DIZ");
  }
}

TEST_F(ZipReaderTest, CutsAMemberLargerThanTheCap) {
  ctx_.member_cap = 64 * 1024;
  const std::string huge = Prose(3 << 20);
  for (const char* level : {"-0", "-6"}) {
    SCOPED_TRACE(level);
    const std::string zip = ZipProgram({{"FILE_ID.DIZ", huge}}, {level});
    ExpectSameAsLibarchive(ScanBytes(zip));
    WriteFile(search_ / "BIG.ZIP", zip);
    EXPECT_EQ(Run("PKUNZIP BIG.ZIP FILE_ID.DIZ /O > NUL"), 0) << output_;
    EXPECT_EQ(ReadFile(search_ / "FILE_ID.DIZ"), huge.substr(0, ctx_.member_cap));
    fs::remove(search_ / "FILE_ID.DIZ");
  }
}

// What the reader does not read itself still reads, through libarchive.
TEST_F(ZipReaderTest, LeavesOtherMethodsZip64AndOddLayoutsToLibarchive) {
  const std::string text = kDiz + Prose(4000);
  const std::string plain = ZipProgram({{"FILE_ID.DIZ", text}}, {});
  const std::string long_comment(20000, 'c');
  struct Case {
    std::string label;
    std::string zip;
  } cases[] = {
      {"zip64", ZipProgram({{"FILE_ID.DIZ", text}}, {"-fz"})},
      {"bzip2", ZipProgram({{"FILE_ID.DIZ", text}}, {"-Z", "bzip2"})},
      {"bytes before it", "MZ self-extractor stub" + plain},
      {"bytes after it", plain + "trailing bytes"},
      {"comment beyond the tail", ZipProgram({{"FILE_ID.DIZ", text}}, {"-z"}, long_comment)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    ExpectLeftToLibarchive(ScanBytes(c.zip));
    WriteFile(search_ / "UP.ZIP", c.zip);
    EXPECT_EQ(Run("PKUNZIP UP.ZIP FILE_ID.DIZ /O > NUL"), 0) << output_;
    EXPECT_EQ(ReadFile(search_ / "FILE_ID.DIZ"), text);
    fs::remove(search_ / "FILE_ID.DIZ");
  }
}

TEST_F(ZipReaderTest, HandsShrunkAndImplodedMembersToUnzip) {
  const std::string text = "OLDTIMER 1.0 - packed the 1990 way\r\n";
  for (const auto& zip :
       {testing::ShrunkZip("FILE_ID.DIZ", text), testing::ImplodedZip("SUB/FILE_ID.DIZ", text)}) {
    Scans s = ScanBytes(zip);
    ExpectSameAsLibarchive(s);
    ASSERT_EQ(s.own->undecodable.size(), 1u);
    WriteFile(search_ / "OLD.ZIP", zip);
    EXPECT_EQ(Run("PKUNZIP OLD.ZIP FILE_ID.DIZ /O > NUL"), 0) << output_;
    EXPECT_EQ(ReadFile(search_ / "FILE_ID.DIZ"), text);
    EXPECT_EQ(Tree(), (std::vector<std::string>{"FILE_ID.DIZ", "OLD.ZIP"}));
    fs::remove(search_ / "FILE_ID.DIZ");
  }
}

TEST_F(ZipReaderTest, NeverTakesAnEncryptedMember) {
  int error = 0;
  const fs::path path = search_ / "LOCKED.ZIP";
  zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  ASSERT_NE(z, nullptr);
  const std::string secret = "the encrypted description\r\n";
  const zip_int64_t locked =
      zip_file_add(z, "FILE_ID.DIZ", zip_source_buffer(z, secret.data(), secret.size(), 0), 0);
  ASSERT_EQ(
      zip_file_set_encryption(z, static_cast<zip_uint64_t>(locked), ZIP_EM_TRAD_PKWARE, "password"),
      0);
  zip_file_add(z, "README.1ST", zip_source_buffer(z, kDiz.data(), kDiz.size(), 0), 0);
  ASSERT_EQ(zip_close(z), 0);
  Scans s = ScanBoth(path, ctx_.member_cap);
  ExpectSameAsLibarchive(s);
  EXPECT_TRUE(s.own->encrypted);

  EXPECT_EQ(Run("PKUNZIP LOCKED.ZIP FILE_ID.DIZ README.1ST /O > NUL"), 0) << output_;
  EXPECT_NE(output_.find("PKUNZIP: LOCKED.ZIP: encrypted, what is encrypted is not read"),
            std::string::npos)
      << output_;
  EXPECT_EQ(Tree(), (std::vector<std::string>{"LOCKED.ZIP", "README.1ST"}));
}

TEST_F(ZipReaderTest, NamesWithTraversalLandOnlyUnderTheRequestedName) {
  for (std::string name : {"../FILE_ID.DIZ", "../../etc/FILE_ID.DIZ", "/tmp/FILE_ID.DIZ",
                           "..\\..\\FILE_ID.DIZ", "SUB/../../FILE_ID.DIZ"}) {
    SCOPED_TRACE(name);
    const std::string zip = Libzip({{name, kDiz}});
    ExpectSameAsLibarchive(ScanBytes(zip));
    WriteFile(search_ / "UP.ZIP", zip);
    EXPECT_EQ(Run("PKUNZIP UP.ZIP FILE_ID.DIZ /O > NUL"), 0) << output_;
    EXPECT_EQ(ReadFile(search_ / "FILE_ID.DIZ"), kDiz);
    EXPECT_EQ(testing::ListTree(root_.path()),
              (std::vector<std::string>{"made", "made/SCAN.ZIP", "search", "search/FILE_ID.DIZ",
                                        "search/UP.ZIP"}));
    fs::remove(search_ / "FILE_ID.DIZ");
  }
}

// Offsets of every record's signature, for cuts and flips.
std::vector<std::size_t> Records(const std::string& zip) {
  std::vector<std::size_t> at;
  for (std::size_t i = 0; i + 4 <= zip.size(); ++i) {
    if (zip[i] == 'P' && zip[i + 1] == 'K' && zip[i + 2] >= 1 && zip[i + 2] <= 7) at.push_back(i);
  }
  return at;
}

void Put16(std::string& zip, std::size_t at, std::uint16_t v) {
  zip[at] = static_cast<char>(v & 0xFF);
  zip[at + 1] = static_cast<char>(v >> 8);
}

// Every damaged archive is left whole to libarchive, and each ends one way:
// its exit code, the member delivered (if any) and the message.
TEST_F(ZipReaderTest, DamagedArchivesEndAsTheyDidWithLibarchive) {
  const std::string manual = Prose(6000);
  const std::string zip = ZipProgram(
      {{"MANUAL.TXT", manual}, {"DOCS/FILE_ID.DIZ", "in folder"}, {"FILE_ID.DIZ", kDiz}}, {"-9"});
  const std::vector<std::size_t> records = Records(zip);
  ASSERT_EQ(records.size(), 7u);  // three local, three central, the end
  const std::size_t central = records[3];
  const std::size_t end = records[6];

  struct Damaged {
    std::string label;
    std::string bytes;
    int exit_code;
    std::string delivered;  // FILE_ID.DIZ as written; "" for none
    std::string message;
  };
  std::vector<Damaged> damaged;
  const std::string unrecognized = "PKUNZIP: BAD.ZIP: Unrecognized archive format\n";
  const std::string truncated = "PKUNZIP: BAD.ZIP: Truncated ZIP file header\n";
  // Cut archives have lost their end record, so libarchive reads the local
  // headers from the start: what is whole before the cut is all there is.
  struct Cut {
    std::size_t record;
    std::size_t past;
    int exit_code;
    std::string delivered;
    std::string message;
  };
  std::vector<Cut> cuts = {
      {0, 0, exit_code::kBadArchive, "", unrecognized},
      {0, 1, exit_code::kBadArchive, "", unrecognized},
      {0, 4, exit_code::kBadArchive, "", truncated},
      {0, 29, exit_code::kBadArchive, "", truncated},
  };
  for (std::size_t past : {0, 1, 4, 29}) {
    // Only the manual is whole.
    cuts.push_back({1, past, exit_code::kNothingFound, "", ""});
    // The one in a folder is whole, the one at the root is not.
    cuts.push_back({2, past, exit_code::kOk, "in folder", ""});
    // Every member is whole.
    for (std::size_t record = 3; record < records.size(); ++record)
      if (records[record] + past < zip.size())
        cuts.push_back({record, past, exit_code::kOk, kDiz, ""});
  }
  for (const Cut& c : cuts) {
    const std::size_t at = records[c.record] + c.past;
    damaged.push_back(
        {"cut at " + std::to_string(at), zip.substr(0, at), c.exit_code, c.delivered, c.message});
  }
  auto changed = [&](std::string label, auto change, int code, std::string delivered,
                     std::string message) {
    std::string bytes = zip;
    change(bytes);
    damaged.push_back(
        {std::move(label), std::move(bytes), code, std::move(delivered), std::move(message)});
  };
  changed(
      "central signature", [&](std::string& b) { b[records[4] + 2] = 9; }, exit_code::kBadArchive,
      "", "PKUNZIP: BAD.ZIP: Invalid central directory signature\n");
  changed(
      "member count",
      [&](std::string& b) {
        Put16(b, end + 8, 2);
        Put16(b, end + 10, 2);
      },
      exit_code::kOk, kDiz, "");
  changed(
      "directory offset", [&](std::string& b) { Put16(b, end + 16, central + 1); }, exit_code::kOk,
      kDiz, "");
  changed(
      "name longer than its record", [&](std::string& b) { Put16(b, records[5] + 28, 999); },
      exit_code::kBadArchive, "", truncated);
  changed(
      "first local header", [&](std::string& b) { b[records[0] + 3] = 9; }, exit_code::kBadArchive,
      "", "PKUNZIP: BAD.ZIP: Damaged Zip archive\n");
  // The root member unreadable: the one in the folder serves.
  changed(
      "wanted local header", [&](std::string& b) { b[records[2] + 3] = 9; }, exit_code::kOk,
      "in folder", "");
  changed(
      "local name differs", [&](std::string& b) { b[records[2] + 30] = 'W'; }, exit_code::kOk,
      "in folder", "");
  // A method libarchive refuses goes to unzip, which reads it.
  changed(
      "method 9 in both records",
      [&](std::string& b) {
        Put16(b, records[2] + 8, 9);
        Put16(b, records[5] + 10, 9);
      },
      exit_code::kOk, kDiz, "");
  // The last packed bytes of each member (no data descriptors here).
  changed(
      "packed data",
      [&](std::string& b) {
        for (std::size_t i = 1; i <= 3; ++i) {
          b[records[1] - i] ^= 0x55;
          b[records[3] - i] ^= 0x55;
        }
      },
      exit_code::kOk, "in folder", "");
  changed(
      "local header past the directory", [&](std::string& b) { Put16(b, records[3] + 44, 0xF8); },
      exit_code::kOk, kDiz, "");
  // A link packed by deflate, its target damaged: libarchive unpacks it.
  std::string link =
      Libzip({{"FILE_ID.DIZ", "/" + std::string(300, 'a'), ZipMember::Kind::kSymlink},
              {"SUB/FILE_ID.DIZ", kDiz}});
  link[Records(link)[1] - 2] ^= 0x55;
  damaged.push_back({"packed link", link, exit_code::kOk, kDiz, ""});
  // A stored member whose CRC no longer fits.
  std::string stored = ZipProgram({{"FILE_ID.DIZ", kDiz}}, {"-0"});
  stored[stored.find("ZIPPER")] = 'X';
  damaged.push_back({"bad CRC", stored, exit_code::kNothingFound, "", ""});

  for (const Damaged& d : damaged) {
    SCOPED_TRACE(d.label);
    ExpectLeftToLibarchive(ScanBytes(d.bytes));
    WriteFile(search_ / "BAD.ZIP", d.bytes);
    EXPECT_EQ(Run("PKUNZIP BAD.ZIP FILE_ID.DIZ /O > NUL"), d.exit_code);
    EXPECT_EQ(output_, d.message);
    EXPECT_EQ(ReadFile(search_ / "BAD.ZIP"), d.bytes);
    if (d.delivered.empty()) {
      EXPECT_EQ(Tree(), std::vector<std::string>{"BAD.ZIP"});
    } else {
      EXPECT_EQ(ReadFile(search_ / "FILE_ID.DIZ"), d.delivered);
      EXPECT_EQ(Tree(), (std::vector<std::string>{"BAD.ZIP", "FILE_ID.DIZ"}));
      fs::remove(search_ / "FILE_ID.DIZ");
    }
  }
}

// The interpreter as a program of its own, on uploads as they arrive: its
// lines and exit codes, word for word.
TEST_F(ZipReaderTest, TheProgramTellsWhatItFoundAsBefore) {
  const std::string good = ZipProgram({{"FILE_ID.DIZ", kDiz}, {"MANUAL.TXT", Prose(9000)}}, {});
  std::string bad_crc = ZipProgram({{"FILE_ID.DIZ", kDiz}}, {"-0"});
  bad_crc[bad_crc.find("ZIPPER")] = 'X';
  struct Case {
    std::string name, bytes;
    int exit_code;
    std::string out, err;
  } cases[] = {
      {"GOOD.ZIP", good, 0, " Extracting: FILE_ID.DIZ\n", ""},
      {"BADCRC.ZIP", bad_crc, exit_code::kNothingFound, " No file(s) found.\n", ""},
      {"TEXT.ZIP", "this is not an archive at all\r\n", exit_code::kBadArchive, "",
       "PKUNZIP: TEXT.ZIP: Unrecognized archive format\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(search_ / c.name, c.bytes);
    testing::ProgramResult r = testing::RunProgram(
        {testing::BuiltProgram("dizscout-command"), "/C", "PKUNZIP", c.name, "FILE_ID.DIZ", "/O"},
        search_.string());
    EXPECT_EQ(r.exit_code, c.exit_code);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(fs::exists(search_ / "FILE_ID.DIZ"), c.exit_code == 0);
    if (c.exit_code == 0) {
      EXPECT_EQ(ReadFile(search_ / "FILE_ID.DIZ"), kDiz);
    }
    fs::remove(search_ / "FILE_ID.DIZ");
    EXPECT_EQ(ReadFile(search_ / c.name), c.bytes);
  }
}

}  // namespace
}  // namespace dz
