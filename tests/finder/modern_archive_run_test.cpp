// End-to-end batch runs over uploads of today's formats, built by the tests:
// 7-Zip and TAR (plain, gzip, bzip2, xz) by libarchive's writer, RAR 4,
// RAR 5 and CAB by the fixtures' generators. Descriptions come out of them
// as out of a ZIP (FILE_ID.DIZ, else DESC.SDI, README members with
// README=YES); nothing is ever written into them; damaged and encrypted ones
// give the not-found entry and leave nothing behind.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "services/text/fixed_text.h"
#include "tests/finder/finder_fixture.h"
#include "tests/testing/archive_fixtures.h"
#include "tests/testing/modern_archive_fixtures.h"

namespace dz {
namespace {

namespace fs = std::filesystem;
using testing::BatchRun;
using testing::ListTree;
using testing::ReadFile;
using testing::ReadLines;
using testing::StoredMember;
using testing::WriteFile;
using testing::WrittenFormat;
using testing::ZipMember;

constexpr auto First = BatchRun::FirstLine;
constexpr auto NotFound = BatchRun::NotFoundLine;

// GoogleTest builds a new fixture for each test, so each has its own BatchRun and its own uploads.
// Archives are put into the upload directory first, then the program runs, then the listing, its
// output and the directory are compared.
class ModernArchiveRun : public ::testing::Test {
 protected:
  fs::path Up(std::string_view name) const { return run_.up() / name; }
  void Written(std::string_view name, WrittenFormat format, const std::vector<ZipMember>& m) {
    testing::MakeWithLibarchive(Up(name), format, m);
  }
  // The size is taken from the finished archive, because what libarchive's writer produces depends
  // on its compression and is not a number to fix in a test.
  std::int64_t Size(std::string_view name) const {
    return static_cast<std::int64_t>(fs::file_size(Up(name)));
  }
  // Comparing two snapshots shows changed bytes as well as files added or removed. The map also
  // keeps the names sorted, and two tests rely on that order to build the listing they expect.
  std::map<std::string, std::string> Snapshot() const {
    std::map<std::string, std::string> s;
    for (const std::string& name : ListTree(run_.up())) s[name] = ReadFile(Up(name));
    return s;
  }
  std::vector<std::string> Listing() const { return ReadLines(run_.listing()); }

  BatchRun run_;
};

// Eight containers carry the same two members, so one description is expected for all of them. Its
// two lines come out joined, 34 characters in one line of the listing.
TEST_F(ModernArchiveRun, DescribesEveryFormatFromItsFileIdDizAndChangesNoUpload) {
  run_.Settings();
  const std::string diz = "Modern upload\r\nfrom today's packers\r\n";
  const std::vector<ZipMember> members = {{"PROG.EXE", "MZ"}, {"FILE_ID.DIZ", diz}};
  Written("A.7Z", WrittenFormat::k7Zip, members);
  Written("B.TAR", WrittenFormat::kTar, members);
  Written("C.TGZ", WrittenFormat::kTarGz, members);
  Written("D.TBZ", WrittenFormat::kTarBz2, members);
  Written("E.TXZ", WrittenFormat::kTarXz, members);
  // The RAR and CAB members are named in lower case, yet the log is expected to report
  // FILE_ID.DIZ, so the member name has to match whatever its case.
  const std::vector<StoredMember> stored = {{"PROG.EXE", "MZ"}, {"file_id.diz", diz}};
  WriteFile(Up("F.RAR"), testing::Rar4Stored(stored));
  WriteFile(Up("G.RAR"), testing::Rar5Stored(stored));
  WriteFile(Up("H.CAB"), testing::CabStored(stored));
  const auto before = Snapshot();

  auto r = run_.Run();
  ASSERT_EQ(r.exit_code, 0) << r.err;
  std::vector<std::string> expected;
  for (const auto& [name, bytes] : before) {
    expected.push_back(First(name, Size(name), "Modern upload from today's packers"));
    EXPECT_NE(r.out.find("FOUND FILE_ID.DIZ WITHIN " + name + "\n"), std::string::npos) << r.out;
  }
  EXPECT_EQ(Listing(), expected);
  EXPECT_EQ(Snapshot(), before);
}

// A and C have only DESC.SDI and are described by it. D and E hold just FILE_ID.ANS and get the
// not-found entry, in the new format as in a ZIP.
TEST_F(ModernArchiveRun, DescSdiStandsInForAMissingFileIdDizAndFileIdAnsIsNeverUsed) {
  run_.Settings();
  testing::MakeZip(Up("A.ZIP"), {{"DESC.SDI", "Zip described by DESC.SDI\r\n"}});
  // DESC.SDI comes first in the archive here, so taking the first usable member met would give the
  // wrong text.
  Written("B.7Z", WrittenFormat::k7Zip,
          {{"DESC.SDI", "not this one\r\n"}, {"FILE_ID.DIZ", "FILE_ID.DIZ wins\r\n"}});
  Written("C.TGZ", WrittenFormat::kTarGz, {{"desc.sdi", "Tar described by DESC.SDI\r\n"}});
  Written("D.7Z", WrittenFormat::k7Zip, {{"FILE_ID.ANS", "\x1b[1;33mANSI art\r\n"}});
  testing::MakeZip(Up("E.ZIP"), {{"FILE_ID.ANS", "\x1b[1;33mANSI art\r\n"}});
  auto r = run_.Run();
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(Listing(), (std::vector<std::string>{
                           First("A.ZIP", Size("A.ZIP"), "Zip described by DESC.SDI"),
                           First("B.7Z", Size("B.7Z"), "FILE_ID.DIZ wins"),
                           First("C.TGZ", Size("C.TGZ"), "Tar described by DESC.SDI"),
                           NotFound("D.7Z", Size("D.7Z")),
                           NotFound("E.ZIP", Size("E.ZIP")),
                       }));
  EXPECT_NE(r.out.find("FOUND DESC.SDI WITHIN A.ZIP\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("NO FILE_ID.DIZ CONTAINED WITHIN D.7Z\n"), std::string::npos) << r.out;
  // The names are compared after the run, so a member unpacked into the upload directory and left
  // there would show up.
  EXPECT_EQ(ListTree(run_.up()),
            (std::vector<std::string>{"A.ZIP", "B.7Z", "C.TGZ", "D.7Z", "E.ZIP"}));
}

TEST_F(ModernArchiveRun, ASolidSevenZipIsReadToItsLastMemberAndReadmesComeOutOfItToo) {
  run_.Settings({"README=YES"});
  std::vector<ZipMember> many;
  // The 400 members hold 1,200,000 bytes in front of FILE_ID.DIZ; a reader that stops early or
  // skips wrongly would never reach the description.
  for (int i = 0; i < 400; ++i)
    many.push_back({"SRC/FILE" + std::to_string(i) + ".C", std::string(3000, 'a' + i % 26)});
  many.push_back({"FILE_ID.DIZ", "Last of four hundred members\r\n"});
  Written("SOLID.7Z", WrittenFormat::k7Zip, many);
  Written("READ.7Z", WrittenFormat::k7Zip, {{"README.1ST", "Read me first\r\n"}});
  // The member sits in a directory and its path is written with a backslash, so the README name
  // must be found behind that separator.
  WriteFile(Up("READ.RAR"), testing::Rar4Stored({{"DOCS\\READ.ME", "Rar read me\r\n"}}));
  auto r = run_.Run();
  ASSERT_EQ(r.exit_code, 0) << r.err;
  // SOLID.7Z stands first although READ.7Z sorts before it: the entry found through FILE_ID.DIZ is
  // written ahead of those found through README members.
  EXPECT_EQ(Listing(), (std::vector<std::string>{
                           First("SOLID.7Z", Size("SOLID.7Z"), "Last of four hundred members"),
                           First("READ.7Z", Size("READ.7Z"), "Read me first"),
                           First("READ.RAR", Size("READ.RAR"), "Rar read me"),
                       }));
  // READ.DOC is not in the archive; the log names it because several README names are tried in
  // turn.
  EXPECT_NE(r.out.find("CHECKING FOR README FILE READ.DOC WITHIN READ.7Z\n"), std::string::npos)
      << r.out;
  EXPECT_EQ(ListTree(run_.up()), (std::vector<std::string>{"READ.7Z", "READ.RAR", "SOLID.7Z"}));
}

TEST_F(ModernArchiveRun, NothingIsWrittenIntoTheseFormatsAndTheLogSaysSoOncePerArchive) {
  WriteFile(run_.dir() / "AD.TXT", "advert\r\n");
  // The capture says 12345 bytes, but the entry expected below carries the size of CAP.RAR on
  // disk.
  WriteFile(run_.dir() / "CAPTURE.TXT", Fit("CAP.RAR", 12) + "    12345  01-01-93  Captured\r\n");
  run_.Settings({"MSG=" + (run_.dir() / "AD.TXT").string(), "DIZ=Y"});
  Written("A.7Z", WrittenFormat::k7Zip, {{"FILE_ID.DIZ", "Seven\r\n"}});
  Written("B.TGZ", WrittenFormat::kTarGz, {{"OTHER.TXT", "x"}});
  WriteFile(Up("CAP.RAR"), testing::Rar4Stored({{"PROG.EXE", "MZ"}}));
  WriteFile(Up("D.CAB"), testing::CabStored({{"FILE_ID.DIZ", "Cabinet\r\n"}}));
  const auto before = Snapshot();

  auto r = run_.Run();
  ASSERT_EQ(r.exit_code, 0) << r.err;
  // The order follows the source of the description: members first, then the captured text, and
  // the not-found entry last.
  EXPECT_EQ(Listing(), (std::vector<std::string>{
                           First("A.7Z", Size("A.7Z"), "Seven"),
                           First("D.CAB", Size("D.CAB"), "Cabinet"),
                           First("CAP.RAR", Size("CAP.RAR"), "Captured"),
                           NotFound("B.TGZ", Size("B.TGZ")),
                       }));
  for (const auto& [name, bytes] : before) {
    const std::string line = "MESSAGE FILE NOT ADDED TO " + name + ": format cannot be written\n";
    // A second search just past the first hit proves the line is not repeated. If the line is
    // missing, at + 1 wraps round to 0 and that search finds nothing either, so only the first
    // check fails.
    const std::size_t at = r.out.find(line);
    EXPECT_NE(at, std::string::npos) << r.out;
    EXPECT_EQ(r.out.find(line, at + 1), std::string::npos) << "said twice: " << line;
  }
  // CAP.RAR was described from the capture and has no FILE_ID.DIZ, so DIZ=Y asks for the
  // description to be put into it, which this format refuses.
  EXPECT_NE(r.out.find("FILE_NFO.DIZ NOT ADDED TO CAP.RAR: format cannot be written\n"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(r.out.find("ADDING FILE_NFO.DIZ"), std::string::npos) << r.out;
  EXPECT_EQ(Snapshot(), before);
}

TEST_F(ModernArchiveRun, DamagedAndEncryptedArchivesGetTheNotFoundEntryAndLeaveNothing) {
  run_.Settings({"README=YES"});
  const std::string diz = "Would be the description\r\n" + std::string(30000, 'z');
  // The intact archives are made outside the upload directory, so the run meets only their cut
  // halves.
  testing::TempDir made;
  testing::MakeWithLibarchive(made / "GOOD.7Z", WrittenFormat::k7Zip, {{"FILE_ID.DIZ", diz}});
  testing::MakeWithLibarchive(made / "GOOD.TXZ", WrittenFormat::kTarXz, {{"FILE_ID.DIZ", diz}});
  const std::string seven = ReadFile(made / "GOOD.7Z");
  const std::string txz = ReadFile(made / "GOOD.TXZ");
  // A 7z file keeps the directory of its members at the end, so the front half has lost it. The xz
  // half below starts well and breaks off in the middle of the stream.
  WriteFile(Up("CUT.7Z"), seven.substr(0, seven.size() / 2));
  WriteFile(Up("CUT.TXZ"), txz.substr(0, txz.size() / 2));
  WriteFile(Up("JUNK.CAB"), "MSCF and then nothing a cabinet holds");
  // The README is locked as well, so README=YES offers no second way to a description.
  WriteFile(Up("LOCKED.RAR"), testing::Rar4Stored({{"FILE_ID.DIZ", "secret\r\n", true},
                                                   {"README.1ST", "secret too\r\n", true}}));
  const auto before = Snapshot();

  auto r = run_.Run();
  // An archive that cannot be read is no failure of the run: the exit code stays 0 and each upload
  // gets its entry.
  ASSERT_EQ(r.exit_code, 0) << r.err;
  std::vector<std::string> expected;
  for (const auto& [name, bytes] : before) {
    expected.push_back(NotFound(name, Size(name)));
    EXPECT_NE(r.out.find("NO FILE_ID.DIZ CONTAINED WITHIN " + name + "\n"), std::string::npos)
        << r.out;
  }
  EXPECT_EQ(Listing(), expected);
  EXPECT_EQ(Snapshot(), before);
}

}  // namespace
}  // namespace dz
