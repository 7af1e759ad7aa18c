// Uploads read ahead by several threads end as they end when the run reads
// each itself, in order: the same board run both ways by the real program
// gives the same listings, log and files, byte for byte, over a mix of
// uploads that are described, moved, damaged, large, decompression bombs,
// and changed by the run itself (the message file).
#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "finder/read_ahead.h"
#include "rules/rule_file.h"
#include "services/command/helper_process.h"
#include "services/text/fixed_text.h"
#include "tests/finder/finder_fixture.h"
#include "tests/rules/rule_test_support.h"
#include "tests/testing/archive_fixtures.h"

namespace dz {
namespace {

namespace fs = std::filesystem;
using testing::BatchRun;
using testing::MakeZip;
using testing::ProgramResult;
using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;
using testing::ZipMember;

std::string Zip(const fs::path& scratch, const std::vector<ZipMember>& members) {
  MakeZip(scratch, members);
  std::string bytes = ReadFile(scratch);
  fs::remove(scratch);
  return bytes;
}

// Incompressible bytes, so that a member of them is large in the archive too.
std::string Noise(std::size_t n, unsigned seed) {
  std::string s(n, '\0');
  for (char& c : s) {
    seed = seed * 1103515245u + 12345u;
    c = static_cast<char>(seed >> 16);
  }
  return s;
}

// What a run leaves: every file under the board with its bytes.
std::map<std::string, std::string> Tree(const fs::path& dir) {
  std::map<std::string, std::string> files;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    const std::string name = fs::relative(e.path(), dir).string();
    files[name] = e.is_regular_file() ? ReadFile(e.path()) : std::string("<dir>");
  }
  return files;
}

struct Outcome {
  ProgramResult result;
  std::map<std::string, std::string> tree;
};

// The board of one run, made the same way each time in the same place: a
// few hundred uploads of every kind, a capture listing for some of them, a
// rule that moves the games, README probes, (when `message`) a message
// file for every archive, and (when `bombs`) three decompression bombs.
class MixedBoard {
 public:
  explicit MixedBoard(bool message = true, bool bombs = true) : message_(message), bombs_(bombs) {}
  // A COMSPEC that runs the built interpreter as a program of its own,
  // kept apart from the board (a run clears the board's directory).
  std::string Interpreter() const { return testing::InterpreterBehindScript(bin_.path()); }

  // With READERS=`readers`, and `env` besides.
  Outcome RunWith(const std::string& readers, std::vector<std::string> env = {}) {
    for (const auto& e : fs::directory_iterator(run_.dir().path())) fs::remove_all(e.path());
    Make();
    env.push_back("READERS=" + readers);
    ProgramResult r = run_.Run({}, env);
    return {r, Tree(run_.dir().path())};
  }

 private:
  void Make() {
    if (uploads_.empty()) MakeUploads();
    const fs::path dir = run_.dir().path();
    fs::create_directory(run_.up());
    fs::create_directory(dir / "GAMES");
    WriteFile(dir / "AD.TXT", "Called from the Example BBS\r\n");
    // The message file goes into archives with its time: one time for every run.
    fs::last_write_time(dir / "AD.TXT", stamp_);
    std::vector<std::string> settings = {"S=YES", "README=YES"};
    if (message_) settings.push_back("MSG=" + (dir / "AD.TXT").string());
    run_.Settings(settings);
    {
      RuleFile rules((dir / "SMARTDIR").string(), (dir / "SMARTDIR").string());
      ASSERT_TRUE(rules.Create().ok());
      ASSERT_TRUE(rules.Open(RuleFile::kShared).ok());
      rules.record() = testing::Rule(1, "GAME", "", (dir / "GAMES.DIR").string(),
                                     (dir / "GAMES").string() + "/");
      ASSERT_TRUE(rules.Add().ok());
    }
    for (const auto& [name, bytes] : uploads_) WriteFile(run_.up() / name, bytes);
    WriteFile(dir / "CAPTURE.TXT", capture_);
  }

  // Made once: a ZIP holds the time it was made.
  void MakeUploads() {
    const fs::path scratch = run_.dir().path() / "scratch.zip";
    std::string capture;
    for (int i = 0; i < 240; ++i) {
      char base[8];
      std::snprintf(base, sizeof base, "U%03d", i);
      const std::string diz = "Upload " + std::to_string(i) + " of the mix\r\nsecond line\r\n";
      std::string name;
      std::string bytes;
      switch (i % 12) {
        case 0:  // described and moved
          name = std::string(base) + ".ZIP";
          bytes = Zip(scratch, {{"FILE_ID.DIZ", "A GAME for " + diz}, {"PLAY.EXE", "MZ"}});
          break;
        case 1:
          name = std::string(base) + ".ZIP";
          bytes = Zip(scratch, {{"DOCS/README.TXT", "x"}, {"FILE_ID.DIZ", diz}});
          break;
        case 2:  // DESC.SDI stands in
          name = std::string(base) + ".ZIP";
          bytes = Zip(scratch, {{"DESC.SDI", "Described by its SDI " + diz}});
          break;
        case 3:
          name = std::string(base) + ".ARJ";
          bytes = testing::StoredArj({{"FILE_ID.DIZ", diz}, {"TOOL.COM", "tool"}});
          break;
        case 4:
          name = std::string(base) + ".LZH";
          bytes = testing::Level2Lzh({{"", "FILE_ID.DIZ", diz}});
          break;
        case 5: {  // cut short
          name = std::string(base) + ".ZIP";
          const std::string whole =
              Zip(scratch, {{"FILE_ID.DIZ", diz}, {"BIG.DAT", Noise(4096, i)}});
          bytes = whole.substr(0, whole.size() / 2);
          break;
        }
        case 6: {  // a damaged member: its CRC does not hold
          name = std::string(base) + ".ARJ";
          bytes = testing::StoredArj({{"FILE_ID.DIZ", diz}});
          const std::size_t at = bytes.find("second line");
          bytes[at] = 'S';
          break;
        }
        case 7:  // no archive at all, under an archive's name
          name = std::string(base) + ".ZIP";
          bytes = "this is not an archive, only text\r\n";
          break;
        case 8:  // large: a member well past the extraction cap ahead of the description
          name = std::string(base) + ".ZIP";
          bytes = Zip(scratch, {{"DATA.BIN", Noise(3 << 20, i)}, {"FILE_ID.DIZ", diz}});
          break;
        case 9:  // README probe
          name = std::string(base) + ".ZIP";
          bytes = Zip(scratch, {{"README.1ST", "Read me first: " + diz}});
          break;
        case 10:  // described by the capture listing
          name = std::string(base) + ".TXT";
          bytes = "plain text";
          capture += Fit(name, 12) + "    12345  01-01-93  Captured text for " + name + "\r\n";
          break;
        case 11:  // the host name in lower case; every third one in mixed case
          name = std::string(base) + ".ZIP";
          bytes = Zip(scratch, {{"FILE_ID.DIZ", "lower " + diz}});
          for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
          if (i % 36 == 11) name[0] = 'U';
          break;
      }
      uploads_.emplace_back(name, std::move(bytes));
    }
    capture_ = capture;
    if (!bombs_) return;
    // Bombs: two ZIPs read in this process (so read ahead too) and a gzip
    // quine read in a helper process.
    const fs::path bombs = run_.dir().path() / "bombs";
    fs::create_directory(bombs);
    const std::vector<std::string> names = {"OVERLAP.ZIP", "SPAN.ZIP", "QUINE.TGZ"};
    std::vector<std::string> argv = {
        FindOnPath("python3"), (testing::SourceDir() / "tests/testing/make_bombs.py").string(),
        bombs.string()};
    argv.insert(argv.end(), names.begin(), names.end());
    const auto made = testing::RunProgram(argv, run_.dir().str(), {}, 300);
    ASSERT_EQ(made.exit_code, 0) << made.err;
    for (const std::string& name : names) uploads_.emplace_back(name, ReadFile(bombs / name));
    fs::remove_all(bombs);
    // A description too long to be held ahead: read by the command itself.
    std::string long_diz = "A long description\r\n";
    while (long_diz.size() <= ReadAhead::kMostHeldPerUpload) long_diz += "more and more text\r\n";
    uploads_.emplace_back("LONGDIZ.ZIP", Zip(scratch, {{"FILE_ID.DIZ", long_diz}}));
  }

  const bool message_;
  const bool bombs_;
  BatchRun run_;
  TempDir bin_;
  std::vector<std::pair<std::string, std::string>> uploads_;
  std::string capture_;
  const fs::file_time_type stamp_ = fs::file_time_type::clock::now() - std::chrono::hours(24);
};

void ExpectSameEnd(const Outcome& many, const Outcome& one) {
  EXPECT_EQ(many.result.exit_code, one.result.exit_code);
  EXPECT_EQ(many.result.out, one.result.out);
  EXPECT_EQ(many.result.err, one.result.err);
  ASSERT_EQ(many.tree.size(), one.tree.size());
  for (const auto& [name, bytes] : one.tree) {
    auto it = many.tree.find(name);
    ASSERT_NE(it, many.tree.end()) << name << " is missing after the run with many threads";
    EXPECT_TRUE(it->second == bytes) << name << " differs";
  }
}

// Every entry of `listing` (a file of `tree`) for an upload that lies, so
// named, in `dir` of the tree gives that file's size as the run left it.
void ExpectListedSizesAsLeft(const Outcome& end, const std::string& listing,
                             const std::string& dir) {
  const auto it = end.tree.find(listing);
  ASSERT_NE(it, end.tree.end()) << listing;
  std::size_t checked = 0;
  std::size_t from = 0;
  while (from < it->second.size()) {
    std::size_t to = it->second.find('\n', from);
    if (to == std::string::npos) to = it->second.size();
    const std::string line = it->second.substr(from, to - from);
    from = to + 1;
    if (line.size() < 13 || line[0] == ' ') continue;
    const auto file = end.tree.find(dir + "/" + std::string(TrimRight(line.substr(0, 12))));
    if (file == end.tree.end()) continue;
    EXPECT_EQ(std::stoll(line.substr(13)), static_cast<long long>(file->second.size())) << line;
    ++checked;
  }
  EXPECT_GT(checked, 100u) << "entries checked in " << listing;
}

TEST(ReadAheadRun, ManyThreadsDescribeMoveAndChangeExactlyAsOneDoes) {
  MixedBoard board;
  const Outcome one = board.RunWith("1");
  const Outcome many = board.RunWith("8");

  // The mix did what it is for, so that the comparison means something.
  // The damaged archives receive no message file: work not done.
  ASSERT_EQ(one.result.exit_code, 4) << one.result.err;
  const std::string& log = one.result.out;
  for (const char* seen :
       {"FOUND FILE_ID.DIZ WITHIN U001.ZIP", "FOUND DESC.SDI WITHIN U002.ZIP",
        "FOUND FILE_ID.DIZ WITHIN U003.ARJ", "FOUND FILE_ID.DIZ WITHIN U004.LZH",
        "DAMAGED ARCHIVE, NOTHING ADDED: U005.ZIP", "NO FILE_ID.DIZ CONTAINED WITHIN U006.ARJ",
        "NO FILE_ID.DIZ CONTAINED WITHIN U007.ZIP", "FOUND FILE_ID.DIZ WITHIN U008.ZIP",
        "FOUND README WITHIN U009.ZIP", "FOUND FILE_ID.DIZ WITHIN U011.ZIP",
        "ATTEMPTING TO MOVE U000.ZIP", "ARCHIVE TOO COSTLY TO READ: OVERLAP.ZIP",
        "ARCHIVE TOO COSTLY TO READ: SPAN.ZIP", "ARCHIVE TOO COSTLY TO READ: QUINE.TGZ",
        "FOUND FILE_ID.DIZ WITHIN LONGDIZ.ZIP"})
    EXPECT_NE(log.find(seen), std::string::npos) << seen << " in\n" << log;
  EXPECT_TRUE(one.tree.count("GAMES/U000.ZIP")) << "a game was moved";
  EXPECT_FALSE(one.tree.count("UP/U000.ZIP"));
  EXPECT_NE(one.tree.at("UP/U001.ZIP").find("AD.TXT"), std::string::npos)
      << "the message file went in";
  ExpectListedSizesAsLeft(one, "FILES.DIR", "UP");

  ExpectSameEnd(many, one);
  ExpectListedSizesAsLeft(many, "FILES.DIR", "UP");
}

// The same interpreter started as a program for every command (behind a
// shell script, so that it is not taken for the built-in one) reads each
// upload itself, one after the other, in the scratch directory: the end is
// the same as when the run takes what was read ahead, bombs and all (each
// given up, and not written into, as the interpreter of its own says why).
TEST(ReadAheadRun, WhatWasReadAheadEndsAsEachCommandReadingItsUploadEnds) {
  MixedBoard board;
  const Outcome ahead = board.RunWith("8");
  const Outcome by_commands = board.RunWith("8", {"COMSPEC=" + board.Interpreter()});
  for (const char* seen :
       {"FOUND FILE_ID.DIZ WITHIN U003.ARJ", "ARCHIVE TOO COSTLY TO READ: SPAN.ZIP"})
    EXPECT_NE(by_commands.result.out.find(seen), std::string::npos) << seen << " in\n"
                                                                    << by_commands.result.out;
  ExpectSameEnd(by_commands, ahead);
}

// Nothing written into the archives: each entry's size is the one the run
// found when it looked whether its upload was still the file read ahead.
TEST(ReadAheadRun, WithoutAMessageFileManyThreadsListTheSameSizesAsOne) {
  MixedBoard board(false);
  const Outcome one = board.RunWith("1");
  const Outcome many = board.RunWith("8");
  EXPECT_NE(one.result.out.find("FOUND FILE_ID.DIZ WITHIN U001.ZIP"), std::string::npos)
      << one.result.out;
  EXPECT_EQ(one.tree.at("UP/U001.ZIP").find("AD.TXT"), std::string::npos);
  ExpectListedSizesAsLeft(one, "FILES.DIR", "UP");

  ExpectSameEnd(many, one);
  ExpectListedSizesAsLeft(many, "FILES.DIR", "UP");
}

}  // namespace
}  // namespace dz
