// End-to-end runs of the real program with --report: one JSON object per
// upload and one for the run, read with jq as a board script would, and
// held against the listings and the moves the run made.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "finder/run_report.h"
#include "tests/finder/busy_board.h"

namespace dz {
namespace {

namespace fs = std::filesystem;
using testing::ProgramResult;
using testing::ReadFile;
using testing::ReadLines;
using testing::RunProgram;
using testing::WriteFile;

// jq's answer to `filter` over the report (one line each).
std::vector<std::string> Jq(const fs::path& report, const std::string& filter) {
  ProgramResult r = RunProgram({"/usr/bin/jq", "-r", filter, report.string()}, ".");
  EXPECT_EQ(r.exit_code, 0) << filter << "\n" << r.err;
  return testing::TextLines(r.out);
}

TEST(RunReport, HoldsOneObjectPerUploadAndOneForTheRunMatchingTheListingsAndMoves) {
  testing::BusyBoard board;
  const fs::path report = board.dir() / "RUN.JSONL";
  ProgramResult r = board.Run({"--report", report.string()});
  // CLASH.ZIP's move cannot be done.
  ASSERT_EQ(r.exit_code, 4) << r.err;

  // One valid object a line: jq reads each, and there are as many as lines.
  const std::vector<std::string> lines = ReadLines(report);
  EXPECT_EQ(Jq(report, "type"), std::vector<std::string>(lines.size(), "object"));
  EXPECT_EQ(Jq(report, "select(.name) | .name"),
            (std::vector<std::string>{"ARJED.ARJ", "CAPPED.ZIP", "CLASH.ZIP", "GAMEZ.ZIP",
                                      "LZHED.LZH", "NOTHING.TXT", "PLAIN.TXT", "TOOLS.ZIP"}));
  EXPECT_EQ(Jq(report,
               "select(.run) | [.run.files, .run.described, .run.not_found, .run.moved, "
               ".run.not_done, .exit_code] | @tsv"),
            std::vector<std::string>{"8\t7\t1\t2\t1\t4"});
  EXPECT_EQ(lines.size(), 9u);

  // Each upload's listing holds its entry, first line and description as
  // the report says; the moved ones are in the rule's directory.
  for (const std::string& row :
       Jq(report,
          "select(.name) | [.name, .listing, (.moved_to // \"-\"), .outcome, "
          "(.source // \"-\"), (.lines | length), .size] | @tsv")) {
    std::istringstream in(row);
    std::string name, listing, moved_to, outcome, source, count, size;
    std::getline(in, name, '\t');
    std::getline(in, listing, '\t');
    std::getline(in, moved_to, '\t');
    std::getline(in, outcome, '\t');
    std::getline(in, source, '\t');
    std::getline(in, count, '\t');
    std::getline(in, size, '\t');
    SCOPED_TRACE(row);
    const std::vector<std::string> entries = ReadLines(listing);
    auto first = std::find_if(entries.begin(), entries.end(),
                              [&](const std::string& l) { return l.rfind(Fit(name, 12), 0) == 0; });
    ASSERT_NE(first, entries.end());
    // The size is the listed one, that of the file as it lies now (with
    // what was added to it).
    std::istringstream entry(first->substr(12));
    std::string listed_size;
    entry >> listed_size;
    EXPECT_EQ(size, listed_size);
    const fs::path lies = moved_to != "-" ? fs::path(moved_to) / name : board.dir() / "UP" / name;
    ASSERT_TRUE(fs::exists(lies));
    EXPECT_EQ(size, std::to_string(fs::file_size(lies)));
    if (moved_to != "-") {
      EXPECT_FALSE(fs::exists(board.dir() / "UP" / name));
    }
    // A move that failed leaves the entry in the export listing, but the
    // upload's work is not done.
    const std::string expected = name == "NOTHING.TXT" ? "not found"
                                 : name == "CLASH.ZIP" ? "not done"
                                                       : "described";
    EXPECT_EQ(outcome, expected);
    if (outcome == "not found") {
      EXPECT_EQ(count, "0");
      EXPECT_NE(first->find("** Description Not Found **"), std::string::npos);
    } else {
      const std::string text = Jq(report, "select(.name == \"" + name + "\") | .lines[0]").at(0);
      EXPECT_EQ(TrimRight(first->substr(33)), text);
    }
  }
  EXPECT_EQ(Jq(report, "select(.name == \"GAMEZ.ZIP\") | [.source, .moved_to] | @tsv"),
            std::vector<std::string>{"FILE_ID.DIZ\t" + (board.dir() / "GAMES").string() + "/"});
  EXPECT_EQ(
      Jq(report, "select(.name == \"CAPPED.ZIP\") | [.source, (.added | join(\",\"))] | @tsv"),
      std::vector<std::string>{"capture\tADVERT.TXT,FILE_NFO.DIZ"});
  EXPECT_EQ(Jq(report, "select(.name == \"CLASH.ZIP\") | [.listing, (.not_done | length)] | @tsv"),
            std::vector<std::string>{board.listing() + "\t1"});
  EXPECT_NE(Jq(report, "select(.name == \"CLASH.ZIP\") | .not_done[0]").at(0).find("NOT MOVED TO "),
            std::string::npos);
  EXPECT_EQ(Jq(report, "select(.name == \"PLAIN.TXT\") | .not_done[]"),
            std::vector<std::string>{"FILE_NFO.DIZ NOT ADDED: not an archive"});
}

TEST(RunReport, ADryRunReportsWhatTheRealRunThenDoes) {
  testing::BusyBoard board;
  const fs::path outside = board.dir().parent_path() / (board.dir().filename().string() + ".JSONL");
  const fs::path real = board.dir() / "REAL.JSONL";
  ProgramResult dry = board.Run({"--dry-run", "--report", outside.string()});
  ASSERT_EQ(dry.exit_code, 4) << dry.err;
  ProgramResult done = board.Run({"--report", real.string()});
  ASSERT_EQ(done.exit_code, 4) << done.err;
  std::string predicted = ReadFile(outside);
  fs::remove(outside);
  const std::string flag = "\"dry_run\":true";
  ASSERT_NE(predicted.find(flag), std::string::npos) << predicted;
  predicted.replace(predicted.find(flag), flag.size(), "\"dry_run\":false");
  EXPECT_EQ(predicted, ReadFile(real));
}

TEST(RunReport, ReplacesAnOldReportWholeAndIsRefusedWhereItCannotBeWritten) {
  testing::BatchRun run;
  run.Settings();
  WriteFile(run.up() / "A.TXT", "x");
  const fs::path report = run.dir() / "OLD.JSONL";
  WriteFile(report, std::string(10000, 'x'));
  ASSERT_EQ(run.Run({"--report=" + report.string()}).exit_code, 0);
  EXPECT_EQ(ReadLines(report).size(), 2u);
  EXPECT_EQ(ReadFile(report).find('x' + std::string(9, 'x')), std::string::npos);
  for (const std::string& name : testing::ListTree(run.dir().path()))
    EXPECT_EQ(name.find(".dizscout-"), std::string::npos) << name;

  const auto before = testing::SnapshotTree(run.dir().path());
  ProgramResult r = run.Run({"--report", (run.dir() / "NO" / "R.JSONL").string()});
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_NE(r.err.find("cannot be written there; nothing was done."), std::string::npos) << r.err;
  EXPECT_TRUE(testing::SnapshotTree(run.dir().path()) == before);
}

TEST(RunReport, JsonStringsAreUtf8WithControlCharactersEscaped) {
  const struct {
    std::string in, out;
  } cases[] = {
      {"PLAIN", "\"PLAIN\""},
      {"Caf\x82", "\"Caf\xC3\xA9\""},
      {"Caf\xC3\xA9", "\"Caf\xC3\xA9\""},
      {"a\"b\\c", "\"a\\\"b\\\\c\""},
      {"t\tn\n\x01", "\"t\\tn\\n\\u0001\""},
  };
  for (const auto& c : cases) EXPECT_EQ(JsonString(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace dz
