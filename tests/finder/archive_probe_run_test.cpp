// End-to-end batch runs that describe uploads from inside their archives:
// FILE_ID.DIZ out of ZIP, ARJ and LZH uploads built by real tools, the
// message file put into every archive probed, README members, FILE_NFO.DIZ
// put into archives described from captured text. Listings are compared byte
// for byte, archives by their members, the search directory by its tree.
#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "services/text/fixed_text.h"
#include "tests/finder/finder_fixture.h"
#include "tests/testing/archive_fixtures.h"

namespace dz {
namespace {

namespace fs = std::filesystem;
using testing::BatchRun;
using testing::ListTree;
using testing::MakeArj;
using testing::MakeZip;
using testing::ReadFile;
using testing::ReadLines;
using testing::TempDir;
using testing::WriteFile;
using testing::ZipMember;
using Members = std::map<std::string, std::string>;

std::string Crlf(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& l : lines) out += l + "\r\n";
  return out;
}

// A word of 40 letters: two never share a line through the rewrap.
std::string Word(char c) { return std::string(39, c) + "X"; }

std::string First(std::string_view name, std::int64_t size, std::string_view text) {
  std::string digits = std::to_string(size);
  return Fit(name, 12) + std::string(9 - digits.size(), ' ') + digits + "  " +
         BatchRun::EntryDate() + "  " + std::string(text);
}
std::string Continued(std::string_view text) {
  return std::string(31, ' ') + "| " + std::string(text);
}
std::string NotFound(std::string_view name, std::int64_t size) {
  return First(name, size, "** Description Not Found **");
}

// Members of an ARJ archive, through the arj program.
Members ReadArjMembers(const fs::path& path) {
  TempDir out;
  auto r = testing::RunProgram({testing::ArjProgram(), "e", "-y", fs::absolute(path).string()},
                               out.str());
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  Members members;
  for (const auto& name : ListTree(out.path())) members[name] = ReadFile(out / name);
  return members;
}

std::string Lzh(const std::string& name, const std::string& bytes) {
  return testing::Level2Lzh({{"", name, bytes}});
}

class ArchiveRun : public ::testing::Test {
 protected:
  void Settings(const std::vector<std::string>& extra = {}) { run_.Settings(extra); }
  fs::path Up(std::string_view name) const { return run_.up() / name; }
  void Zip(const std::string& name, const std::vector<ZipMember>& members) {
    MakeZip(Up(name), members);
  }
  void Arj(const std::string& name, const std::vector<std::pair<std::string, std::string>>& files) {
    std::vector<std::string> patterns;
    for (const auto& f : files) patterns.push_back(f.first);
    MakeArj(Up(name), files, {}, patterns);
  }
  std::int64_t Size(std::string_view name) const {
    return static_cast<std::int64_t>(fs::file_size(Up(name)));
  }
  std::vector<std::string> Listing() const { return ReadLines(run_.listing()); }
  std::vector<std::string> Tree() const { return ListTree(run_.up()); }
  testing::ProgramResult Debug() { return run_.Run({"DEBUG=1"}, {"DRIVE_C=" + run_.dir().str()}); }
  std::vector<std::string> Report() const { return ReadLines(run_.dir() / "DEBUGNFO.TXT"); }

  BatchRun run_;
};

const std::string kThreeLines = Crlf({Word('a'), Word('b'), Word('c')});

TEST_F(ArchiveRun, DescribesZipArjAndLzhUploadsFromTheirFileIdDiz) {
  Settings();
  Zip("A.ZIP", {{"FILE_ID.DIZ", kThreeLines}, {"PROG.EXE", "MZ"}});
  Zip("B.ZIP", {{"file_id.diz", kThreeLines}});
  Arj("C.ARJ", {{"FILE_ID.DIZ", kThreeLines}, {"PROG.EXE", "MZ"}});
  Arj("D.ARJ", {{"file_id.diz", kThreeLines}});
  WriteFile(Up("E.LZH"), Lzh("FILE_ID.DIZ", kThreeLines));
  WriteFile(Up("F.LZH"), Lzh("file_id.diz", kThreeLines));
  WriteFile(Up("G.LZH"), testing::Lh1Lzh("FILE_ID.DIZ", kThreeLines));
  WriteFile(Up("H.ZIP"), testing::ShrunkZip("FILE_ID.DIZ", kThreeLines));
  WriteFile(Up("I.ZIP"), testing::ImplodedZip("FILE_ID.DIZ", kThreeLines));
  std::vector<std::string> expected;
  std::map<std::string, std::string> before;
  for (const std::string& name : Tree()) {
    expected.push_back(First(name, Size(name), Word('a')));
    expected.push_back(Continued(Word('b')));
    expected.push_back(Continued(Word('c')));
    before[name] = ReadFile(Up(name));
  }
  ASSERT_EQ(before.size(), 9u);

  auto r = run_.Run();
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(Listing(), expected);
  for (const auto& [name, bytes] : before) {
    EXPECT_NE(r.out.find("CHECKING FOR FILE_ID.DIZ WITHIN " + name + "\n"), std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("FOUND FILE_ID.DIZ WITHIN " + name + "\n"), std::string::npos) << r.out;
    EXPECT_EQ(ReadFile(Up(name)), bytes) << name << " was changed without MSG";
  }
  // Nothing extracted is left, and the work directory is gone.
  EXPECT_EQ(Tree().size(), 9u);
}

TEST_F(ArchiveRun, FilesWithoutADescriptionGetTheNotFoundEntry) {
  Settings();
  WriteFile(Up("BAR.TXT"), "plain");
  Zip("NODIZ.ZIP", {{"README.TXT", "no description here"}});
  Zip("BLANK.ZIP", {{"FILE_ID.DIZ", "   \r\n\r\n \r\n  \r\n"}});
  Zip("EMPTY.ZIP", {{"FILE_ID.DIZ", ""}});
  WriteFile(Up("ZERO.ZIP"), "");
  WriteFile(Up("JUNK.ARJ"), "not an arj archive at all");
  WriteFile(Up("JUNK.LZH"), "not an lzh archive at all");
  // A good archive cut in the middle of its member's data.
  {
    TempDir t;
    MakeZip(t / "FULL.ZIP", {{"FILE_ID.DIZ", kThreeLines}});
    std::string full = ReadFile(t / "FULL.ZIP");
    WriteFile(Up("TRUNC.ZIP"), full.substr(0, 30 + 11 + 4));
  }
  std::vector<std::string> names = Tree();
  auto r = run_.Run();
  ASSERT_EQ(r.exit_code, 0) << r.err;
  std::vector<std::string> expected;
  for (const std::string& name : names) expected.push_back(NotFound(name, Size(name)));
  EXPECT_EQ(Listing(), expected);
  EXPECT_NE(r.out.find("NO FILE_ID.DIZ CONTAINED WITHIN BAR.TXT\n"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("CHECKING FOR FILE_ID.DIZ WITHIN BAR.TXT"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("NO FILE_ID.DIZ CONTAINED WITHIN NODIZ.ZIP\n"), std::string::npos);
  EXPECT_NE(r.out.find("NO FILE_ID.DIZ CONTAINED WITHIN ZERO.ZIP\n"), std::string::npos);
  EXPECT_NE(r.out.find("NO FILE_ID.DIZ CONTAINED WITHIN TRUNC.ZIP\n"), std::string::npos);
  // Blank lines only: found, yet the file waits like one without it.
  EXPECT_NE(r.out.find("FOUND FILE_ID.DIZ WITHIN BLANK.ZIP\n"), std::string::npos);
  EXPECT_NE(r.out.find("FOUND FILE_ID.DIZ WITHIN EMPTY.ZIP\n"), std::string::npos);
  EXPECT_EQ(Tree(), names);
}

TEST_F(ArchiveRun, AMemberWithABadCrcGivesNoDescription) {
  Settings();
  const std::string text = "Checked text of a damaged member\r\n";
  {
    TempDir t;
    WriteFile(t / "FILE_ID.DIZ", text);
    auto z = testing::RunProgram({"/usr/bin/zip", "-q", "-0", "BAD.ZIP", "FILE_ID.DIZ"}, t.str());
    ASSERT_EQ(z.exit_code, 0) << z.err;
    std::string bytes = ReadFile(t / "BAD.ZIP");
    auto at = bytes.find("Checked");
    ASSERT_NE(at, std::string::npos);
    bytes[at] = 'W';  // the stored bytes no longer match their CRC
    WriteFile(Up("BAD.ZIP"), bytes);
  }
  auto r = run_.Run();
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(Listing(), std::vector<std::string>{NotFound("BAD.ZIP", Size("BAD.ZIP"))});
  EXPECT_NE(r.out.find("NO FILE_ID.DIZ CONTAINED WITHIN BAD.ZIP\n"), std::string::npos) << r.out;
}

TEST_F(ArchiveRun, SplitsLongLinesAtTheLastBlankWithin46Columns) {
  Settings();
  const std::string x45(45, 'x');
  const std::string sixty_with_blanks =
      std::string(39, 'a') + " " + std::string(9, 'b') + " " + std::string(10, 'c');
  Zip("SPLIT.ZIP", {{"FILE_ID.DIZ", Crlf({
                                        x45 + "  first rest",
                                        "   " + sixty_with_blanks,
                                        "",
                                        std::string(60, 'z'),
                                        std::string(9, 'q') + " " + std::string(82, 'r'),
                                        x45 + "  later rest",
                                        "      indented",
                                    })}});
  auto r = Debug();
  ASSERT_EQ(r.exit_code, 0) << r.err;
  std::vector<std::string> report = Report();
  ASSERT_GE(report.size(), 13u);
  EXPECT_EQ(std::vector<std::string>(report.begin(), report.begin() + 13),
            (std::vector<std::string>{
                "---FILE_ID.DIZ--- SPLIT.ZIP",
                x45,
                "first rest",  // the first line's rest is left-justified
                std::string(39, 'a'),
                std::string(9, 'b') + " " + std::string(10, 'c'),
                std::string(46, 'z'),
                std::string(14, 'z'),
                std::string(9, 'q'),
                std::string(46, 'r'),  // columns 57 to 92 are lost
                x45,
                " later rest",  // a later line's rest is not
                "indented",
                "---END REPORT---",
            }));
}

TEST_F(ArchiveRun, ReportsAThreeLineFileIdDizBeforeTheCleanUpTrace) {
  Settings();
  Zip("FOO.ZIP", {{"FILE_ID.DIZ", Crlf({"Foo tool", "  for boards", "v1.0"})}});
  auto r = Debug();
  ASSERT_EQ(r.exit_code, 0) << r.err;
  std::vector<std::string> report = Report();
  ASSERT_GT(report.size(), 5u);
  EXPECT_EQ(std::vector<std::string>(report.begin(), report.begin() + 5),
            (std::vector<std::string>{"---FILE_ID.DIZ--- FOO.ZIP", "Foo tool", "for boards", "v1.0",
                                      "---END REPORT---"}));
  EXPECT_EQ(report[5].rfind("---EDIT INIT--- ", 0), 0u) << report[5];
  EXPECT_EQ(Listing(), std::vector<std::string>{
                           First("FOO.ZIP", Size("FOO.ZIP"), "Foo tool for boards v1.0")});
}

TEST_F(ArchiveRun, StopsReadingAtTwiceTheLineLimitAndThe251stLine) {
  std::vector<std::string> thirty, four_hundred;
  for (int i = 0; i < 30; ++i) thirty.push_back(Word(static_cast<char>('a' + i % 26)));
  for (int i = 0; i < 400; ++i) four_hundred.push_back(Word(static_cast<char>('a' + i % 26)));
  for (int limit : {5, 0}) {
    SCOPED_TRACE(limit);
    BatchRun run;
    run.Settings(limit ? std::vector<std::string>{"LIMIT=5"} : std::vector<std::string>{});
    MakeZip(run.up() / "LONG.ZIP", {{"FILE_ID.DIZ", Crlf(limit ? thirty : four_hundred)}});
    auto r = run.Run({"DEBUG=1"}, {"DRIVE_C=" + run.dir().str()});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    std::vector<std::string> report = ReadLines(run.dir() / "DEBUGNFO.TXT");
    auto end = std::find(report.begin(), report.end(), "---END REPORT---");
    ASSERT_NE(end, report.end());
    EXPECT_EQ(end - report.begin() - 1, limit ? 10 : 251);
    std::vector<std::string> listing = ReadLines(run.listing());
    if (limit) {
      // The clean-up then cuts to the limit.
      ASSERT_EQ(listing.size(), 5u);
      EXPECT_EQ(listing[4], Continued(Word('e')));
    }
  }
}

TEST_F(ArchiveRun, AddsTheMessageFileToEveryArchiveProbed) {
  const std::string advert = "Uploaded to the Example BBS\r\n";
  // A relative MSG names a file as seen from the search directory.
  WriteFile(Up("ADVERT.TXT"), advert);
  Settings({"MSG=ADVERT.TXT"});
  Zip("A.ZIP", {{"FILE_ID.DIZ", kThreeLines}});
  Zip("B.ZIP", {{"OTHER.TXT", "x"}});
  Arj("C.ARJ", {{"FILE_ID.DIZ", kThreeLines}});
  Arj("D.ARJ", {{"OTHER.TXT", "x"}});
  WriteFile(Up("E.LZH"), Lzh("FILE_ID.DIZ", kThreeLines));
  WriteFile(Up("F.LZH"), Lzh("OTHER.TXT", "x"));
  WriteFile(Up("G.TXT"), "not an archive");
  auto r = run_.Run();
  ASSERT_EQ(r.exit_code, 0) << r.err;
  // Each entry gives the size with the message file in.
  std::map<std::string, std::int64_t> sizes;
  for (const auto& name : Tree()) sizes[name] = Size(name);
  EXPECT_EQ(Listing(), (std::vector<std::string>{
                           First("A.ZIP", sizes["A.ZIP"], Word('a')),
                           Continued(Word('b')),
                           Continued(Word('c')),
                           First("C.ARJ", sizes["C.ARJ"], Word('a')),
                           Continued(Word('b')),
                           Continued(Word('c')),
                           First("E.LZH", sizes["E.LZH"], Word('a')),
                           Continued(Word('b')),
                           Continued(Word('c')),
                           NotFound("B.ZIP", sizes["B.ZIP"]),
                           NotFound("D.ARJ", sizes["D.ARJ"]),
                           NotFound("F.LZH", sizes["F.LZH"]),
                           NotFound("G.TXT", sizes["G.TXT"]),
                       }));
  // The message file lies among the uploads but is none of them.
  EXPECT_NE(r.out.find("NOT AN UPLOAD, LEFT OUT: ADVERT.TXT (the message file)\n"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(testing::ReadArchiveMembers(Up("A.ZIP")),
            (Members{{"FILE_ID.DIZ", kThreeLines}, {"ADVERT.TXT", advert}}));
  EXPECT_EQ(testing::ReadArchiveMembers(Up("B.ZIP")),
            (Members{{"OTHER.TXT", "x"}, {"ADVERT.TXT", advert}}));
  EXPECT_EQ(ReadArjMembers(Up("C.ARJ")),
            (Members{{"FILE_ID.DIZ", kThreeLines}, {"ADVERT.TXT", advert}}));
  EXPECT_EQ(ReadArjMembers(Up("D.ARJ")), (Members{{"OTHER.TXT", "x"}, {"ADVERT.TXT", advert}}));
  for (const char* name : {"C.ARJ", "D.ARJ"}) {
    auto t = testing::RunProgram({testing::ArjProgram(), "t", Up(name).string()}, run_.dir().str());
    EXPECT_EQ(t.exit_code, 0) << name << t.out;
  }
  EXPECT_EQ(testing::ReadArchiveMembers(Up("E.LZH")),
            (Members{{"FILE_ID.DIZ", kThreeLines}, {"ADVERT.TXT", advert}}));
  EXPECT_EQ(testing::ReadArchiveMembers(Up("F.LZH")),
            (Members{{"OTHER.TXT", "x"}, {"ADVERT.TXT", advert}}));
  EXPECT_EQ(ReadFile(Up("G.TXT")), "not an archive");
  EXPECT_EQ(ReadFile(Up("ADVERT.TXT")), advert);
  EXPECT_EQ(Tree().size(), sizes.size());
}

TEST_F(ArchiveRun, TakesTheMessageFileFromTheEnvironment) {
  Settings();
  WriteFile(run_.dir() / "AD.TXT", "advert");
  Zip("A.ZIP", {{"OTHER.TXT", "x"}});
  ASSERT_EQ(run_.Run({}, {"MSG=" + (run_.dir() / "AD.TXT").string()}).exit_code, 0);
  EXPECT_EQ(testing::ReadArchiveMembers(Up("A.ZIP")),
            (Members{{"OTHER.TXT", "x"}, {"AD.TXT", "advert"}}));
}

TEST_F(ArchiveRun, NoDizRunsNoArchiverAtAll) {
  TempDir bin;
  const fs::path marker = run_.dir() / "RAN";
  for (const char* helper : {"arj", "unzip", "lha", "shell"})
    testing::WriteScript(bin / helper, "echo $0 >> " + marker.string() + "\n");
  Settings({"NODIZ=yes", "COMSPEC=" + (bin / "shell").string(), "MSG=X.TXT"});
  Zip("A.ZIP", {{"FILE_ID.DIZ", kThreeLines}});
  Arj("B.ARJ", {{"FILE_ID.DIZ", kThreeLines}});
  const std::string a = ReadFile(Up("A.ZIP"));
  auto r = run_.Run({}, {"PATH=" + bin.str() + ":" + std::getenv("PATH")});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_FALSE(fs::exists(marker));
  EXPECT_EQ(r.out.find("FILE_ID.DIZ"), std::string::npos) << r.out;
  EXPECT_EQ(Listing(), (std::vector<std::string>{NotFound("A.ZIP", Size("A.ZIP")),
                                                 NotFound("B.ARJ", Size("B.ARJ"))}));
  EXPECT_EQ(ReadFile(Up("A.ZIP")), a);
}

TEST_F(ArchiveRun, AHangingHelperIsEndedAfterTheTimeoutAndTheCaptureSearchGoesOn) {
  TempDir bin;
  // Waits for an answer that never comes.
  for (const char* helper : {"lha", "unzip"})
    testing::WriteScript(bin / helper, "exec sleep 600\n");
  WriteFile(run_.dir() / "CAPTURE.TXT",
            Crlf({Fit("HANG.LZH", 12) + "    12345  01-01-93  From the capture",
                  Fit("SHRUNK.ZIP", 12) + "    12345  01-01-93  Shrunk from the capture"}));
  Settings({"TIMEOUT=2"});
  WriteFile(Up("HANG.LZH"), testing::Lh1Lzh("FILE_ID.DIZ", kThreeLines));
  WriteFile(Up("SHRUNK.ZIP"), testing::ShrunkZip("FILE_ID.DIZ", kThreeLines));
  auto r = run_.Run({}, {"PATH=" + bin.str() + ":" + std::getenv("PATH")});
  // An upload given up for its cost is described from the capture, yet
  // counts as not done: its archive was never read.
  ASSERT_EQ(r.exit_code, 4) << r.err;
  EXPECT_EQ(Listing(), (std::vector<std::string>{
                           First("HANG.LZH", Size("HANG.LZH"), "From the capture"),
                           First("SHRUNK.ZIP", Size("SHRUNK.ZIP"), "Shrunk from the capture")}));
  // The helper spent the upload's whole time: nothing more is read of it.
  EXPECT_NE(r.out.find("ARCHIVE TOO COSTLY TO READ: HANG.LZH (TIME LIMIT OF 2 SECONDS)\n"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(Tree(), (std::vector<std::string>{"HANG.LZH", "SHRUNK.ZIP"}));
}

TEST_F(ArchiveRun, ReadmeProbePrefersReadme1stThenReadmeThenReadMeThenTheDocFile) {
  Settings({"README=YES"});
  Zip("FOO.ZIP", {{"FOO.DOC", Word('d')},
                  {"READ.ME", Word('m')},
                  {"README", Word('r')},
                  {"README.1ST", Word('f')}});
  Zip("BAR.ZIP", {{"BAR.DOC", Word('d')}, {"READ.ME", Word('m')}});
  Arj("BAZ.ARJ", {{"BAZ.DOC", Word('d')}, {"README", Word('r')}});
  Zip("DOC.ZIP", {{"DOC.DOC", Word('d')}});
  Zip("NONE.ZIP", {{"OTHER.TXT", "x"}});
  WriteFile(Up("QUX.LZH"), Lzh("README.1ST", Word('f')));
  // The operator's own files of the probes' names.
  const Members own = {{"FILE_ID.DIZ", "own diz\r\n"},
                       {"README.1ST", "own first\r\n"},
                       {"READ.ME", "own read me\r\n"},
                       {"FOO.DOC", "own doc\r\n"},
                       {"README", "own readme\r\n"}};
  for (const auto& [name, bytes] : own) WriteFile(Up(name), bytes);
  std::map<std::string, std::int64_t> s;
  for (const auto& name : Tree()) s[name] = Size(name);

  auto r = run_.Run();
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(Listing(), (std::vector<std::string>{
                           First("BAR.ZIP", s["BAR.ZIP"], Word('m')),
                           First("BAZ.ARJ", s["BAZ.ARJ"], Word('r')),
                           First("DOC.ZIP", s["DOC.ZIP"], Word('d')),
                           NotFound("FILE_ID.DIZ", s["FILE_ID.DIZ"]),
                           NotFound("FOO.DOC", s["FOO.DOC"]),
                           First("FOO.ZIP", s["FOO.ZIP"], Word('f')),
                           NotFound("NONE.ZIP", s["NONE.ZIP"]),
                           NotFound("QUX.LZH", s["QUX.LZH"]),
                           NotFound("READ.ME", s["READ.ME"]),
                           NotFound("README", s["README"]),
                           NotFound("README.1ST", s["README.1ST"]),
                       }));
  EXPECT_NE(r.out.find("CHECKING FOR README FILE FOO.DOC WITHIN FOO.ZIP\n"), std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("FOUND README WITHIN FOO.ZIP\n"), std::string::npos);
  EXPECT_NE(r.out.find("CHECKING FOR README FILE NONE.DOC WITHIN NONE.ZIP\n"), std::string::npos);
  EXPECT_EQ(r.out.find("FOUND README WITHIN NONE.ZIP"), std::string::npos);
  EXPECT_EQ(r.out.find("README FILE QUX.DOC"), std::string::npos);
  for (const auto& [name, bytes] : own) EXPECT_EQ(ReadFile(Up(name)), bytes) << name;
  std::vector<std::string> names;
  for (const auto& [name, size] : s) names.push_back(name);
  EXPECT_EQ(Tree(), names);
}

TEST_F(ArchiveRun, EntriesFollowTheOrderOfThePhases) {
  WriteFile(run_.dir() / "CAPTURE.TXT", Crlf({Fit("B.TXT", 12) + "    12345  01-01-93  Captured"}));
  Settings({"README=YES"});
  Zip("A.ZIP", {{"FILE_ID.DIZ", Word('a')}});
  WriteFile(Up("B.TXT"), "b");
  WriteFile(Up("BB.TXT"), "bb");
  Zip("C.ZIP", {{"README.1ST", Word('c')}});
  Zip("D.ZIP", {{"FILE_ID.DIZ", Word('d')}});
  WriteFile(Up("E.TXT"), "e");
  ASSERT_EQ(run_.Run().exit_code, 0);
  EXPECT_EQ(Listing(), (std::vector<std::string>{
                           First("A.ZIP", Size("A.ZIP"), Word('a')),
                           First("D.ZIP", Size("D.ZIP"), Word('d')),
                           First("B.TXT", 1, "Captured"),
                           NotFound("BB.TXT", 2),
                           First("C.ZIP", Size("C.ZIP"), Word('c')),
                           NotFound("E.TXT", 1),
                       }));
}

TEST_F(ArchiveRun, PutsFileNfoDizIntoArchivesDescribedFromCapturedText) {
  WriteFile(run_.dir() / "CAPTURE.TXT",
            Crlf({Fit("FOO.ZIP", 12) + "    12345  01-01-93  Zip from the capture",
                  Fit("FOO.ARJ", 12) + "    12345  01-01-93  Arj from the capture",
                  std::string(31, ' ') + "| second line",
                  Fit("FOO.LZH", 12) + "    12345  01-01-93  Lzh from the capture",
                  Fit("BAR.TXT", 12) + "    12345  01-01-93  Text from the capture"}));
  Settings({"DIZ=Y", "SPEC=Checked by the Example BBS"});
  Zip("FOO.ZIP", {{"PROG.EXE", "MZ"}});
  Arj("FOO.ARJ", {{"PROG.EXE", "MZ"}});
  WriteFile(Up("FOO.LZH"), Lzh("PROG.EXE", "MZ"));
  WriteFile(Up("BAR.TXT"), "text");
  WriteFile(Up("FILE_NFO.DIZ"), "the operator's own\r\n");

  auto r = run_.Run();
  ASSERT_EQ(r.exit_code, 0) << r.err;
  // An entry gives the size the archive has with its FILE_NFO.DIZ.
  std::map<std::string, std::int64_t> s;
  for (const auto& name : Tree()) s[name] = Size(name);
  EXPECT_EQ(Listing(), (std::vector<std::string>{
                           First("FOO.ZIP", s["FOO.ZIP"], "Zip from the capture"),
                           First("FOO.ARJ", s["FOO.ARJ"], "Arj from the capture second line"),
                           First("FOO.LZH", s["FOO.LZH"], "Lzh from the capture"),
                           First("BAR.TXT", s["BAR.TXT"], "Text from the capture"),
                           NotFound("FILE_NFO.DIZ", s["FILE_NFO.DIZ"]),
                       }));
  const std::string spec = "Checked by the Example BBS\r\n";
  EXPECT_EQ(testing::ReadArchiveMembers(Up("FOO.ZIP")),
            (Members{{"PROG.EXE", "MZ"}, {"FILE_NFO.DIZ", "Zip from the capture\r\n" + spec}}));
  EXPECT_EQ(ReadArjMembers(Up("FOO.ARJ")),
            (Members{{"PROG.EXE", "MZ"},
                     {"FILE_NFO.DIZ", "Arj from the capture second line\r\n" + spec}}));
  EXPECT_EQ(testing::ReadArchiveMembers(Up("FOO.LZH")),
            (Members{{"PROG.EXE", "MZ"}, {"FILE_NFO.DIZ", "Lzh from the capture\r\n" + spec}}));
  EXPECT_NE(r.out.find("ADDING FILE_NFO.DIZ TO FOO.ZIP\n"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("ADDING FILE_NFO.DIZ TO BAR.TXT"), std::string::npos) << r.out;
  EXPECT_EQ(ReadFile(Up("FILE_NFO.DIZ")), "the operator's own\r\n");
  EXPECT_EQ(ReadFile(Up("BAR.TXT")), "text");
  EXPECT_EQ(Tree(),
            (std::vector<std::string>{"BAR.TXT", "FILE_NFO.DIZ", "FOO.ARJ", "FOO.LZH", "FOO.ZIP"}));
}

TEST_F(ArchiveRun, HostileUploadNamesAreEachOneWordOfTheirCommands) {
  const std::string advert = "advert\r\n";
  WriteFile(run_.dir() / "AD.TXT", advert);
  Settings({"MSG=" + (run_.dir() / "AD.TXT").string()});
  const std::vector<std::string> names = {"$(ID).ZIP", "%PATH%.LZH", "'Q'.ZIP", "(P).ARJ",
                                          "A&ID.ZIP",  "^C.ZIP",     "`ID`.ZIP"};
  for (const std::string& name : names) {
    if (name.ends_with(".ZIP"))
      Zip(name, {{"FILE_ID.DIZ", Word('n')}});
    else if (name.ends_with(".ARJ"))
      Arj(name, {{"FILE_ID.DIZ", Word('n')}});
    else
      WriteFile(Up(name), Lzh("FILE_ID.DIZ", Word('n')));
  }
  const auto outside = ListTree(run_.dir().path());
  auto r = run_.Run();
  ASSERT_EQ(r.exit_code, 0) << r.err;
  std::vector<std::string> expected;
  for (const std::string& name : Tree()) expected.push_back(First(name, Size(name), Word('n')));
  EXPECT_EQ(Listing(), expected);
  for (const std::string& name : names) {
    Members m =
        name.ends_with(".ARJ") ? ReadArjMembers(Up(name)) : testing::ReadArchiveMembers(Up(name));
    EXPECT_EQ(m, (Members{{"FILE_ID.DIZ", Word('n')}, {"AD.TXT", advert}})) << name;
  }
  EXPECT_EQ(Tree(), names);
  std::vector<std::string> after = ListTree(run_.dir().path());
  std::vector<std::string> made;
  std::set_difference(after.begin(), after.end(), outside.begin(), outside.end(),
                      std::back_inserter(made));
  EXPECT_EQ(made, (std::vector<std::string>{"FILES.DIR", "SMARTDIR"}));
}

TEST_F(ArchiveRun, MembersOutsideTheArchiveRootOrLinksWriteNothingOutside) {
  Settings();
  WriteFile(run_.dir() / "SECRET.TXT", "secret outside\r\n");
  Zip("LINK.ZIP",
      {{"FILE_ID.DIZ", (run_.dir() / "SECRET.TXT").string(), ZipMember::Kind::kSymlink}});
  Zip("UP.ZIP", {{"../FILE_ID.DIZ", Word('u')}});
  Zip("SUB.ZIP", {{"SUB/FILE_ID.DIZ", Word('s')}});
  Zip("DIR.ZIP", {{"FILE_ID.DIZ/", "", ZipMember::Kind::kDirectory}});
  std::map<std::string, std::int64_t> s;
  for (const auto& name : Tree()) s[name] = Size(name);
  const auto outside = ListTree(run_.dir().path());
  auto r = run_.Run();
  ASSERT_EQ(r.exit_code, 0) << r.err;
  // A member's own bytes may describe it, wherever it is stored; nothing
  // outside the archive can.
  EXPECT_EQ(Listing(), (std::vector<std::string>{
                           First("SUB.ZIP", s["SUB.ZIP"], Word('s')),
                           First("UP.ZIP", s["UP.ZIP"], Word('u')),
                           NotFound("DIR.ZIP", s["DIR.ZIP"]),
                           NotFound("LINK.ZIP", s["LINK.ZIP"]),
                       }));
  std::vector<std::string> after = ListTree(run_.dir().path());
  std::vector<std::string> made;
  std::set_difference(after.begin(), after.end(), outside.begin(), outside.end(),
                      std::back_inserter(made));
  EXPECT_EQ(made, (std::vector<std::string>{"FILES.DIR", "SMARTDIR"}));
  EXPECT_FALSE(fs::exists(run_.dir() / "FILE_ID.DIZ"));
}

// A FILE_ID.DIZ of `size` bytes of blank lines, deflated as it is written.
void WriteBomb(const fs::path& path, std::uint64_t size) {
  struct Gen {
    std::uint64_t left, total;
  };
  int err = 0;
  zip_t* za = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  ASSERT_NE(za, nullptr);
  auto* gen = new Gen{size, size};
  zip_source_callback cb = [](void* state, void* data, zip_uint64_t len,
                              zip_source_cmd_t cmd) -> zip_int64_t {
    auto* g = static_cast<Gen*>(state);
    switch (cmd) {
      case ZIP_SOURCE_OPEN:
        g->left = g->total;
        return 0;
      case ZIP_SOURCE_READ: {
        zip_uint64_t n = std::min<zip_uint64_t>(len, g->left);
        char* out = static_cast<char*>(data);
        for (zip_uint64_t i = 0; i < n; ++i)
          out[i] = ((g->total - g->left + i) % 4 == 3)
                       ? '\n'
                       : (((g->total - g->left + i) % 4 == 2) ? '\r' : ' ');
        g->left -= n;
        return static_cast<zip_int64_t>(n);
      }
      case ZIP_SOURCE_CLOSE:
        return 0;
      case ZIP_SOURCE_STAT: {
        auto* st = static_cast<zip_stat_t*>(data);
        zip_stat_init(st);
        st->size = g->total;
        st->valid |= ZIP_STAT_SIZE;
        return sizeof(zip_stat_t);
      }
      case ZIP_SOURCE_FREE:
        delete g;
        return 0;
      case ZIP_SOURCE_SUPPORTS:
        return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE,
                                              ZIP_SOURCE_STAT, ZIP_SOURCE_FREE, -1);
      default:
        return -1;
    }
  };
  zip_source_t* src = zip_source_function(za, cb, gen);
  ASSERT_NE(src, nullptr);
  zip_int64_t index = zip_file_add(za, "FILE_ID.DIZ", src, ZIP_FL_OVERWRITE);
  ASSERT_GE(index, 0);
  zip_set_file_compression(za, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 1);
  ASSERT_EQ(zip_close(za), 0) << zip_strerror(za);
}

TEST_F(ArchiveRun, AFileIdDizOfHundredsOfMegabytesIsReadOnlyToTheCap) {
  Settings();
  // What the program itself takes (sanitizers and all), with a small upload.
  Zip("SMALL.ZIP", {{"FILE_ID.DIZ", kThreeLines}});
  auto small = bench::RunMeasured({testing::BuiltProgram("dizscout")}, run_.dir().str());
  ASSERT_EQ(small.exit_code, 0);
  fs::remove(Up("SMALL.ZIP"));
  fs::remove(run_.listing());
  WriteBomb(Up("BOMB.ZIP"), std::uint64_t{300} << 20);
  auto run = bench::RunMeasured({testing::BuiltProgram("dizscout")}, run_.dir().str());
  ASSERT_EQ(run.exit_code, 0);
  // Far less than the member: it is read to the cap and no further.
  EXPECT_LT(run.peak_kib - small.peak_kib, 40 * 1024) << "KiB above " << small.peak_kib;
  EXPECT_EQ(Listing(), std::vector<std::string>{NotFound("BOMB.ZIP", Size("BOMB.ZIP"))});
  EXPECT_EQ(Tree(), std::vector<std::string>{"BOMB.ZIP"});
}

TEST_F(ArchiveRun, OperatorFilesSurviveARunKilledInTheMiddleOfAProbe) {
  TempDir bin;
  // An interpreter that leaves FILE_ID.DIZ where it runs and kills the run.
  testing::WriteScript(bin / "killer", "echo planted > FILE_ID.DIZ\nkill -9 $PPID\nsleep 2\n");
  WriteFile(Up("FILE_ID.DIZ"), "own diz\r\n");
  Zip("FOO.ZIP", {{"FILE_ID.DIZ", kThreeLines}});
  const std::string foo = ReadFile(Up("FOO.ZIP"));
  Settings({"COMSPEC=" + (bin / "killer").string()});
  auto killed = run_.Run();
  EXPECT_NE(killed.exit_code, 0);
  EXPECT_EQ(ReadFile(Up("FILE_ID.DIZ")), "own diz\r\n");
  EXPECT_EQ(ReadFile(Up("FOO.ZIP")), foo);

  // The next run clears what the killed one left and describes FOO.ZIP.
  fs::remove(run_.listing());
  Settings();
  auto r = run_.Run();
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(Listing(), (std::vector<std::string>{First("FOO.ZIP", Size("FOO.ZIP"), Word('a')),
                                                 Continued(Word('b')), Continued(Word('c')),
                                                 NotFound("FILE_ID.DIZ", 9)}));
  EXPECT_EQ(ReadFile(Up("FILE_ID.DIZ")), "own diz\r\n");
  EXPECT_EQ(Tree(), (std::vector<std::string>{"FILE_ID.DIZ", "FOO.ZIP"}));
}

}  // namespace
}  // namespace dz

namespace dz {
namespace {

// Archives cut short (as an upload that broke off): no archiver, neither the
// built-in one nor an operator's, is asked to write into them, and the log
// names each once.
TEST_F(ArchiveRun, ADamagedArchiveIsHandedToNoWriterAndNamedOnce) {
  TempDir bin;
  const fs::path commands = run_.dir() / "COMMANDS.TXT";
  testing::WriteScript(bin / "OTHERCMD", "echo \"$*\" >> " + commands.string() + "\n");
  WriteFile(run_.dir() / "CAPTURE.TXT",
            Crlf({Fit("CUT.ARJ", 12) + "    12345  01-01-93  Cut ARJ from the capture",
                  Fit("CUT.LZH", 12) + "    12345  01-01-93  Cut LZH from the capture",
                  Fit("CUT.ZIP", 12) + "    12345  01-01-93  Cut ZIP from the capture"}));
  WriteFile(Up("ADVERT.TXT"), "advert\r\n");
  Arj("CUT.ARJ", {{"FILE_ID.DIZ", kThreeLines}, {"PROG.EXE", std::string(3000, 'x')}});
  Zip("CUT.ZIP", {{"PROG.EXE", std::string(3000, 'x')}});
  WriteFile(Up("CUT.LZH"), Lzh("PROG.EXE", std::string(3000, 'x')));
  std::map<std::string, std::string> cut;
  for (const char* name : {"CUT.ARJ", "CUT.LZH", "CUT.ZIP"}) {
    cut[name] = ReadFile(Up(name)).substr(0, static_cast<std::size_t>(Size(name) - 100));
    WriteFile(Up(name), cut[name]);
  }
  for (bool builtin : {true, false}) {
    SCOPED_TRACE(builtin ? "built-in interpreter" : "the operator's interpreter");
    std::vector<std::string> settings = {"MSG=ADVERT.TXT", "DIZ=Y"};
    if (!builtin) settings.push_back("COMSPEC=" + (bin / "OTHERCMD").string());
    Settings(settings);
    fs::remove(run_.listing());
    fs::remove(commands);
    auto r = run_.Run();
    // Neither the message file nor FILE_NFO.DIZ went in: work not done.
    ASSERT_EQ(r.exit_code, 4) << r.err;
    for (const auto& [name, bytes] : cut) {
      EXPECT_EQ(ReadFile(Up(name)), bytes) << name;
      const std::string line = "DAMAGED ARCHIVE, NOTHING ADDED: " + name + "\n";
      const std::size_t at = r.out.find(line);
      EXPECT_NE(at, std::string::npos) << r.out;
      EXPECT_EQ(r.out.find(line, at + 1), std::string::npos) << r.out;
      EXPECT_NE(r.out.find("NOT DONE: " + name + ": DAMAGED ARCHIVE, NOTHING ADDED\n"),
                std::string::npos)
          << r.out;
    }
    EXPECT_NE(r.out.find(" 3 NOT DONE\n"), std::string::npos) << r.out;
    if (!builtin) {
      for (const std::string& command : ReadLines(commands))
        EXPECT_TRUE(command.find(" E ") != std::string::npos ||
                    command.find("PKUNZIP") != std::string::npos)
            << command;
    }
    EXPECT_EQ(Tree(), (std::vector<std::string>{"ADVERT.TXT", "CUT.ARJ", "CUT.LZH", "CUT.ZIP"}));
  }
}

TEST_F(ArchiveRun, AnotherInterpreterWorksInTheScratchDirectoryAndTouchesNoOperatorFile) {
  // A copy of the interpreter is another program: it is spawned, and what it
  // extracts lands on disk where it runs.
  TempDir bin;
  fs::copy_file(testing::BuiltProgram("dizscout-command"), bin / "OTHERCMD");
  WriteFile(run_.dir() / "CAPTURE.TXT",
            Crlf({Fit("CAP.ZIP", 12) + "    12345  01-01-93  Described by the capture"}));
  WriteFile(Up("ADVERT.TXT"), "advert\r\n");
  Settings({"COMSPEC=" + (bin / "OTHERCMD").string(), "MSG=ADVERT.TXT", "README=YES", "DIZ=Y"});
  Zip("FOO.ZIP", {{"FILE_ID.DIZ", kThreeLines}});
  Arj("BAR.ARJ", {{"FILE_ID.DIZ", kThreeLines}});
  Zip("DOC.ZIP", {{"README.1ST", Word('r')}, {"DOC.DOC", Word('d')}});
  Zip("CAP.ZIP", {{"PROG.EXE", "MZ"}});
  const Members own = {{"FILE_ID.DIZ", "own diz\r\n"},
                       {"FILE_NFO.DIZ", "own nfo\r\n"},
                       {"README.1ST", "own first\r\n"},
                       {"DOC.DOC", "own doc\r\n"}};
  for (const auto& [name, bytes] : own) WriteFile(Up(name), bytes);
  auto r = run_.Run();
  ASSERT_EQ(r.exit_code, 0) << r.err;
  // Sizes as the entries were written: with the message file and FILE_NFO.DIZ in.
  std::map<std::string, std::int64_t> s;
  for (const auto& name : Tree()) s[name] = Size(name);
  EXPECT_EQ(Listing(), (std::vector<std::string>{
                           First("BAR.ARJ", s["BAR.ARJ"], Word('a')),
                           Continued(Word('b')),
                           Continued(Word('c')),
                           First("FOO.ZIP", s["FOO.ZIP"], Word('a')),
                           Continued(Word('b')),
                           Continued(Word('c')),
                           First("CAP.ZIP", s["CAP.ZIP"], "Described by the capture"),
                           NotFound("DOC.DOC", s["DOC.DOC"]),
                           First("DOC.ZIP", s["DOC.ZIP"], Word('r')),
                           NotFound("FILE_ID.DIZ", s["FILE_ID.DIZ"]),
                           NotFound("FILE_NFO.DIZ", s["FILE_NFO.DIZ"]),
                           NotFound("README.1ST", s["README.1ST"]),
                       }));
  const std::string advert = "advert\r\n";
  EXPECT_EQ(testing::ReadArchiveMembers(Up("FOO.ZIP")),
            (Members{{"FILE_ID.DIZ", kThreeLines}, {"ADVERT.TXT", advert}}));
  EXPECT_EQ(ReadArjMembers(Up("BAR.ARJ")),
            (Members{{"FILE_ID.DIZ", kThreeLines}, {"ADVERT.TXT", advert}}));
  EXPECT_EQ(testing::ReadArchiveMembers(Up("CAP.ZIP")),
            (Members{{"PROG.EXE", "MZ"},
                     {"ADVERT.TXT", advert},
                     {"FILE_NFO.DIZ", "Described by the capture\r\n"}}));
  for (const auto& [name, bytes] : own) EXPECT_EQ(ReadFile(Up(name)), bytes) << name;
  std::vector<std::string> names;
  for (const auto& [name, size] : s) names.push_back(name);
  EXPECT_EQ(Tree(), names);
}

}  // namespace
}  // namespace dz

namespace dz {
namespace {

TEST_F(ArchiveRun, ADosEraComspecIsServedByTheBuiltInInterpreterAndSaidOnce) {
  Settings({"COMSPEC=C:\\COMMAND.COM"});
  Zip("A.ZIP", {{"FILE_ID.DIZ", Word('a')}});
  Zip("B.ZIP", {{"FILE_ID.DIZ", Word('b')}});
  auto r = run_.Run();
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(Listing(), (std::vector<std::string>{First("A.ZIP", Size("A.ZIP"), Word('a')),
                                                 First("B.ZIP", Size("B.ZIP"), Word('b'))}));
  const std::string notice =
      "COMSPEC C:\\COMMAND.COM IS SERVED BY THE BUILT-IN COMMAND INTERPRETER\n";
  auto at = r.out.find(notice);
  ASSERT_NE(at, std::string::npos) << r.out;
  EXPECT_EQ(r.out.find(notice, at + 1), std::string::npos) << r.out;
  EXPECT_EQ(Tree(), (std::vector<std::string>{"A.ZIP", "B.ZIP"}));
}

TEST_F(ArchiveRun, AnLzhThatLibarchiveStopsInIsDescribedFromTheMembersAfterTheStop) {
  Settings();
  WriteFile(Up("AMIGA.LZH"), testing::AmigaNoteLzh("FILE_ID.DIZ", kThreeLines));
  // Intact as lha reads it.
  auto t = testing::RunProgram({"/usr/bin/lha", "t", Up("AMIGA.LZH").string()}, run_.dir().str());
  ASSERT_EQ(t.exit_code, 0) << t.out << t.err;

  auto r = run_.Run();
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(Listing(), (std::vector<std::string>{First("AMIGA.LZH", Size("AMIGA.LZH"), Word('a')),
                                                 Continued(Word('b')), Continued(Word('c'))}));
  EXPECT_NE(r.out.find("FOUND FILE_ID.DIZ WITHIN AMIGA.LZH\n"), std::string::npos) << r.out;
}

TEST_F(ArchiveRun, LhaUploadsAreReadAndWrittenIntoAsLzh) {
  const std::string advert = "Uploaded to the Example BBS\r\n";
  WriteFile(Up("ADVERT.TXT"), advert);
  Settings({"MSG=ADVERT.TXT"});
  WriteFile(Up("A.LHA"), Lzh("FILE_ID.DIZ", kThreeLines));
  WriteFile(Up("B.LHA"), testing::AmigaNoteLzh("FILE_ID.DIZ", kThreeLines));

  auto r = run_.Run();
  ASSERT_EQ(r.exit_code, 0) << r.err;
  // The sizes with the message file in, as the entries give them.
  std::map<std::string, std::int64_t> sizes;
  for (const auto& name : Tree()) sizes[name] = Size(name);
  EXPECT_EQ(Listing(), (std::vector<std::string>{
                           First("A.LHA", sizes["A.LHA"], Word('a')),
                           Continued(Word('b')),
                           Continued(Word('c')),
                           First("B.LHA", sizes["B.LHA"], Word('a')),
                           Continued(Word('b')),
                           Continued(Word('c')),
                       }));
  EXPECT_EQ(testing::ReadArchiveMembers(Up("A.LHA")),
            (Members{{"FILE_ID.DIZ", kThreeLines}, {"ADVERT.TXT", advert}}));
  for (const char* name : {"A.LHA", "B.LHA"}) {
    auto t = testing::RunProgram({"/usr/bin/lha", "t", Up(name).string()}, run_.dir().str());
    EXPECT_EQ(t.exit_code, 0) << name << t.out << t.err;
    EXPECT_NE(t.out.find("advert.txt"), std::string::npos) << name << t.out;
  }
}

// A bundled program's FILE_ID.DIZ deeper in the tree must not describe the upload.
TEST_F(ArchiveRun, WithoutAFileIdDizAtTheRootTheShallowestOneDescribesTheUpload) {
  Settings();
  const std::string player = Crlf({"The bundled player"});
  const std::string other = Crlf({"Another one of the same depth"});
  // Deepest first, then the one that wins, then one as shallow that comes later.
  const std::vector<std::pair<std::string, std::string>> members = {
      {"AT2/ADT2PLAY/FILE_ID.DIZ", player},
      {"AT2/FILE_ID.DIZ", kThreeLines},
      {"DOCS/FILE_ID.DIZ", other},
  };
  std::vector<ZipMember> zip;
  std::vector<std::tuple<std::string, std::string, std::string>> lzh;
  for (const auto& [name, bytes] : members) {
    zip.push_back({name, bytes});
    const auto slash = name.rfind('/');
    lzh.emplace_back(name.substr(0, slash), name.substr(slash + 1), bytes);
  }
  Zip("AT2.ZIP", zip);
  WriteFile(Up("AT2.ARJ"), testing::StoredArj(members));
  WriteFile(Up("AT2.LZH"), testing::Level2Lzh(lzh));

  auto r = run_.Run();
  ASSERT_EQ(r.exit_code, 0) << r.err;
  std::vector<std::string> expected;
  for (const std::string name : {"AT2.ARJ", "AT2.LZH", "AT2.ZIP"}) {
    expected.push_back(First(name, Size(name), Word('a')));
    expected.push_back(Continued(Word('b')));
    expected.push_back(Continued(Word('c')));
  }
  EXPECT_EQ(Listing(), expected);
}

}  // namespace
}  // namespace dz
