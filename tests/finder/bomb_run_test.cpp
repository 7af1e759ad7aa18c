// End-to-end batch runs over decompression bombs that
// tests/testing/make_bombs.py builds: gzip two hundred layers deep around
// gigabytes of zeros, gzip fifty deep, a gzip file that unpacks to itself,
// a TAR.XZ and a 7-Zip declaring a
// 1.5 GiB dictionary, a TAR.BZ2 with 1 GiB of zeros before its FILE_ID.DIZ,
// a ZIP whose thousand members are one and one whose members span each
// other, a TAR of a million empty members,
// and a solid 7-Zip of 64 GiB of zeros. Every one but the quine holds a
// FILE_ID.DIZ that a reader without limits would reach, and a reader without
// limits never ends the quine; each must end with its one log line
// and an entry, written into by nothing, and the run goes on after it.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "services/command/helper_process.h"
#include "tests/finder/finder_fixture.h"
#include "tests/testing/modern_archive_fixtures.h"
#include "tests/testing/test_support.h"

namespace dz {
namespace {

namespace fs = std::filesystem;
using testing::BatchRun;
using testing::ListTree;
using testing::ReadFile;
using testing::ReadLines;
using testing::WriteFile;

constexpr auto First = BatchRun::FirstLine;
constexpr auto NotFound = BatchRun::NotFoundLine;

struct Bomb {
  const char* name;
  const char* limit;  // the words in the log line's brackets
};

// Time can be the limit of none of these: the run gives them ten minutes.
constexpr Bomb kBombs[] = {
    {"DEEP.TGZ", "PACKED MORE THAN 4 TIMES OVER"},  {"NEST50.TGZ", "PACKED MORE THAN 4 TIMES OVER"},
    {"QUINE.TGZ", "PACKED MORE THAN 4 TIMES OVER"}, {"DICT.TXZ", "NEEDS MORE THAN 40 MB OF MEMORY"},
    {"DICT.7Z", "NEEDS MORE THAN 40 MB OF MEMORY"}, {"ZEROS.TBZ", "MORE THAN 256 MB UNPACKED"},
    {"OVERLAP.ZIP", "MEMBERS SHARE THEIR BYTES"},   {"SPAN.ZIP", "MEMBERS SHARE THEIR BYTES"},
    {"MANY.TGZ", "MORE THAN 100000 MEMBERS"},
};

class BombRun : public ::testing::Test {
 protected:
  fs::path Up(std::string_view name) const { return run_.up() / name; }
  std::int64_t Size(std::string_view name) const {
    return static_cast<std::int64_t>(fs::file_size(Up(name)));
  }
  // Builds the named bombs in the search directory.
  void Build(const std::vector<std::string>& names) {
    std::vector<std::string> argv = {
        FindOnPath("python3"), (testing::SourceDir() / "tests/testing/make_bombs.py").string(),
        run_.up().string()};
    argv.insert(argv.end(), names.begin(), names.end());
    const auto r = testing::RunProgram(argv, run_.dir().str(), {}, 300);
    ASSERT_EQ(r.exit_code, 0) << r.err;
  }
  // A small upload that is described, read after the bombs.
  void Good() {
    testing::MakeWithLibarchive(Up("ZZGOOD.TGZ"), testing::WrittenFormat::kTarGz,
                                {{"FILE_ID.DIZ", "A good upload\r\n"}});
  }
  std::map<std::string, std::string> Snapshot() const {
    std::map<std::string, std::string> s;
    for (const std::string& name : ListTree(run_.up())) s[name] = ReadFile(Up(name));
    return s;
  }
  static std::size_t Count(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
  }

  BatchRun run_;
};

TEST_F(BombRun, EveryBombIsGivenUpOnceNamingItsLimitAndGetsTheNotFoundEntry) {
  std::vector<std::string> names;
  for (const Bomb& b : kBombs) names.push_back(b.name);
  Build(names);
  Good();
  WriteFile(run_.dir() / "AD.TXT", "Call our board\r\n");
  run_.Settings({"TIMEOUT=600", "MSG=" + (run_.dir() / "AD.TXT").string(), "DIZ=Y"});
  const auto before = Snapshot();

  const auto r = run_.Run({}, {}, 600);
  ASSERT_GE(r.exit_code, 0) << r.err;
  std::map<std::string, std::string> expected;
  for (const Bomb& b : kBombs) {
    SCOPED_TRACE(b.name);
    const std::string line =
        "ARCHIVE TOO COSTLY TO READ: " + std::string(b.name) + " (" + b.limit + ")\n";
    EXPECT_EQ(Count(r.out, line), 1u) << r.out;
    EXPECT_EQ(Count(r.out, "ARCHIVE TOO COSTLY TO READ: " + std::string(b.name) + " "), 1u);
    EXPECT_EQ(r.out.find("FOUND FILE_ID.DIZ WITHIN " + std::string(b.name)), std::string::npos);
    expected[b.name] = NotFound(b.name, Size(b.name));
  }
  // The entries of the archive phase come first, the not-found ones last.
  std::vector<std::string> listing = {First("ZZGOOD.TGZ", Size("ZZGOOD.TGZ"), "A good upload")};
  for (const auto& [name, line] : expected) listing.push_back(line);
  EXPECT_EQ(ReadLines(run_.listing()), listing);
  // Not even the message file went into the one that can be written.
  EXPECT_EQ(Snapshot(), before);
}

// The quine is only a bomb if gzip itself finds it sound and unpacks it to
// the same bytes.
TEST_F(BombRun, TheQuineIsASoundGzipFileThatUnpacksToItself) {
  Build({"QUINE.TGZ"});
  const std::string gzip = FindOnPath("gzip");
  const auto tested = testing::RunProgram({gzip, "-t", Up("QUINE.TGZ").string()}, run_.dir().str());
  EXPECT_EQ(tested.exit_code, 0) << tested.err;
  EXPECT_EQ(tested.err, "");
  const auto unpacked =
      testing::RunProgram({gzip, "-dc", Up("QUINE.TGZ").string()}, run_.dir().str());
  ASSERT_EQ(unpacked.exit_code, 0) << unpacked.err;
  EXPECT_EQ(unpacked.out, ReadFile(Up("QUINE.TGZ")));
  EXPECT_LT(Size("QUINE.TGZ"), 1024);
}

TEST_F(BombRun, AGivenUpZipIsDescribedFromTheCaptureAndStillNotWrittenInto) {
  Build({"OVERLAP.ZIP"});
  WriteFile(run_.dir() / "CAPTURE.TXT", First("OVERLAP.ZIP", 12345, "Captured words") + "\r\n");
  run_.Settings({"TIMEOUT=600", "DIZ=Y", "README=YES"});
  const auto before = Snapshot();

  const auto r = run_.Run({}, {}, 600);
  ASSERT_GE(r.exit_code, 0) << r.err;
  EXPECT_EQ(Count(r.out, "ARCHIVE TOO COSTLY TO READ: OVERLAP.ZIP (MEMBERS SHARE THEIR BYTES)\n"),
            1u)
      << r.out;
  EXPECT_EQ(
      ReadLines(run_.listing()),
      (std::vector<std::string>{First("OVERLAP.ZIP", Size("OVERLAP.ZIP"), "Captured words")}));
  EXPECT_EQ(r.out.find("ADDING FILE_NFO.DIZ TO OVERLAP.ZIP"), std::string::npos) << r.out;
  EXPECT_EQ(Snapshot(), before);
}

// COMSPEC naming the built interpreter behind a script: it runs as a
// program of its own for every command, and its "too costly to read" line
// and exit code tell the run why it gave the archive up.
TEST_F(BombRun, TheInterpreterAsAProgramOfItsOwnGivesABombUpTheSameWay) {
  Build({"SPAN.ZIP"});
  WriteFile(run_.dir() / "AD.TXT", "Call our board\r\n");
  run_.Settings({"MSG=" + (run_.dir() / "AD.TXT").string()});
  const std::string comspec = testing::InterpreterBehindScript(run_.dir().path());
  const auto before = Snapshot();

  const auto r = run_.Run({}, {"COMSPEC=" + comspec});
  EXPECT_EQ(r.exit_code, 4) << r.out << r.err;
  EXPECT_EQ(Count(r.out, "ARCHIVE TOO COSTLY TO READ: SPAN.ZIP (MEMBERS SHARE THEIR BYTES)\n"), 1u)
      << r.out;
  EXPECT_EQ(ReadLines(run_.listing()),
            (std::vector<std::string>{NotFound("SPAN.ZIP", Size("SPAN.ZIP"))}));
  EXPECT_EQ(Snapshot(), before) << "the message file went in";
}

TEST_F(BombRun, OneThatOutlastsTheTimeoutIsGivenUpAndTheRunGoesOn) {
  Build({"SOLID.7Z"});
  Good();
  run_.Settings({"TIMEOUT=5"});

  const auto r = run_.Run({}, {}, 120);
  ASSERT_GE(r.exit_code, 0) << r.err;
  EXPECT_EQ(Count(r.out, "ARCHIVE TOO COSTLY TO READ: SOLID.7Z (TIME LIMIT OF 5 SECONDS)\n"), 1u)
      << r.out;
  EXPECT_EQ(ReadLines(run_.listing()),
            (std::vector<std::string>{First("ZZGOOD.TGZ", Size("ZZGOOD.TGZ"), "A good upload"),
                                      NotFound("SOLID.7Z", Size("SOLID.7Z"))}));
  EXPECT_EQ(ListTree(run_.up()), (std::vector<std::string>{"SOLID.7Z", "ZZGOOD.TGZ"}));
}

}  // namespace
}  // namespace dz
