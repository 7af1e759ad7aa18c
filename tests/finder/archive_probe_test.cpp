// The archive probe's logic with a fake command runner: the command lines
// each archiver's row gives and where they run, and what the probe makes of
// a helper that fails, is ended, leaves files behind or writes a huge
// member. The search and scratch directories are real; the archivers are
// not (archive_probe_run_test.cpp runs the real ones).
#include "finder/archive_probe.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "services/command/builtin_commands.h"
#include "services/command/command_context.h"
#include "services/text/fixed_text.h"
#include "tests/finder/recording_log.h"
#include "tests/testing/archive_fixtures.h"
#include "tests/testing/test_support.h"

namespace dz {
namespace {

namespace fs = std::filesystem;
using testing::ReadFile;
using testing::RecordingLog;
using testing::TempDir;
using testing::WriteFile;

struct Call {
  std::string line;
  std::string directory;
};

// What the fake runner was asked and what it does; the test keeps it, the
// probe owns the runner.
struct Script {
  bool in_process = true;
  std::vector<Call> calls;
  // Acts for one line; returns its exit code. Empty: exit code 0, no effect.
  std::function<int(const Call&, const CommandRunner::MemberSink&)> act;
  // The limit's words a line gives its archive up with; empty: none.
  std::function<std::string(const Call&)> refuse;
  int uploads_started = 0;
};

class FakeRunner : public CommandRunner {
 public:
  explicit FakeRunner(Script& script) : script_(script) {}
  bool ServesInProcess(std::string_view) override { return script_.in_process; }
  int Run(std::string_view line, const std::string& directory, const MemberSink& take) override {
    script_.calls.push_back({std::string(line), directory});
    return script_.act ? script_.act(script_.calls.back(), take) : 0;
  }
  void StartUpload() override { ++script_.uploads_started; }
  std::string TakeRefusal() override {
    return script_.refuse && !script_.calls.empty() ? script_.refuse(script_.calls.back()) : "";
  }

 private:
  Script& script_;
};

FileEntry Upload(std::string_view name) { return {Fit(name, 12), 100}; }

class ArchiveProbeTest : public ::testing::Test {
 protected:
  ArchiveProbeTest() : context_{program_, log_, {}, "01/01/94", dir_.str(), {}, {}, {}, {}} {}

  void SetValues(std::vector<std::string> ini) {
    program_.values = StartupValues({}, std::move(ini), nullptr);
  }
  ArchiveProbe MakeProbe() { return ArchiveProbe(context_, std::make_unique<FakeRunner>(script_)); }
  // True when a line ran in a directory of its own inside the search directory.
  bool RanInScratch(const Call& call) const {
    return call.directory != dir_.str() && fs::path(call.directory).parent_path() == dir_.path();
  }
  std::vector<std::string> Lines() const {
    std::vector<std::string> out;
    for (const Call& c : script_.calls) out.push_back(c.line);
    return out;
  }
  std::vector<std::string> Trimmed(const DescriptionLines& lines) const {
    std::vector<std::string> out;
    for (const std::string& l : lines) out.emplace_back(TrimRight(l));
    return out;
  }
  // Everything in the search directory but the scratch directory's name.
  std::vector<std::string> SearchDirectory() const {
    std::vector<std::string> names;
    for (const auto& e : fs::recursive_directory_iterator(dir_.path()))
      names.push_back(fs::relative(e.path(), dir_.path()).string());
    std::sort(names.begin(), names.end());
    return names;
  }

  TempDir dir_;
  ProgramState program_;
  RecordingLog log_;
  FinderContext context_;
  Script script_;
};

TEST_F(ArchiveProbeTest, EachArchiverRowGivesItsLinesInTheSearchDirectory) {
  // Nothing is handed over, so DESC.SDI is asked for after FILE_ID.DIZ.
  struct Case {
    const char* name;
    std::vector<std::string> lines;  // after the COMSPEC, which is blank here
    bool read_only = false;
  } cases[] = {
      {"FOO.ZIP",
       {" /C PKUNZIP FOO.ZIP      FILE_ID.DIZ /O > NUL",
        " /C PKUNZIP FOO.ZIP      DESC.SDI /O > NUL", " /C PKZIP FOO.ZIP      DUMMY$$.$$$ AD.TXT"}},
      {"FOO.ARJ",
       {" /C ARJ E FOO.ARJ      FILE_ID.DIZ /Y > NUL", " /C ARJ E FOO.ARJ      DESC.SDI /Y > NUL",
        " /C ARJ A FOO.ARJ      DUMMY$$.$$$ AD.TXT"}},
      {"FOO.LZH",
       {" /C LHA E FOO.LZH      FILE_ID.DIZ > NUL", " /C LHA E FOO.LZH      DESC.SDI > NUL",
        " /C LHA A FOO.LZH      DUMMY$$.$$$ AD.TXT"}},
      {"ZIP.ARJ.LZH",
       {" /C ARJ E ZIP.ARJ.LZH  FILE_ID.DIZ /Y > NUL", " /C ARJ E ZIP.ARJ.LZH  DESC.SDI /Y > NUL",
        " /C ARJ A ZIP.ARJ.LZH  DUMMY$$.$$$ AD.TXT"}},
      {"FOO.7Z",
       {" /C TAR -xf FOO.7Z       FILE_ID.DIZ > NUL", " /C TAR -xf FOO.7Z       DESC.SDI > NUL"},
       true},
      {"FOO.RAR",
       {" /C TAR -xf FOO.RAR      FILE_ID.DIZ > NUL", " /C TAR -xf FOO.RAR      DESC.SDI > NUL"},
       true},
      {"FOO.TAR",
       {" /C TAR -xf FOO.TAR      FILE_ID.DIZ > NUL", " /C TAR -xf FOO.TAR      DESC.SDI > NUL"},
       true},
      {"FOO.TGZ",
       {" /C TAR -xf FOO.TGZ      FILE_ID.DIZ > NUL", " /C TAR -xf FOO.TGZ      DESC.SDI > NUL"},
       true},
      {"FOO.TBZ",
       {" /C TAR -xf FOO.TBZ      FILE_ID.DIZ > NUL", " /C TAR -xf FOO.TBZ      DESC.SDI > NUL"},
       true},
      {"FOO.TXZ",
       {" /C TAR -xf FOO.TXZ      FILE_ID.DIZ > NUL", " /C TAR -xf FOO.TXZ      DESC.SDI > NUL"},
       true},
      {"FOO.CAB",
       {" /C TAR -xf FOO.CAB      FILE_ID.DIZ > NUL", " /C TAR -xf FOO.CAB      DESC.SDI > NUL"},
       true},
      {"FOO.EXE", {}},
  };
  SetValues({"MSG=AD.TXT"});
  WriteFile(dir_ / "AD.TXT", "advert");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    script_.calls.clear();
    log_.logged.clear();
    ArchiveProbe probe = MakeProbe();
    DescriptionLines lines;
    ListingRecord first;
    EXPECT_FALSE(probe.Probe(Upload(c.name), lines, first));
    EXPECT_EQ(Lines(), c.lines);
    for (const Call& call : script_.calls) EXPECT_EQ(call.directory, dir_.str());
    // Read-only formats say once that the message file was not added.
    const std::string not_added =
        "MESSAGE FILE NOT ADDED TO " + std::string(c.name) + ": format cannot be written";
    EXPECT_EQ(std::count(log_.logged.begin(), log_.logged.end(), not_added), c.read_only ? 1 : 0);
    // Said after the line that takes the CHECKING line's row, never under it.
    if (c.read_only) {
      EXPECT_EQ(log_.logged.back(), not_added);
    }
  }
}

TEST_F(ArchiveProbeTest, TakesTheDescriptionAnInProcessRunnerHandsOver) {
  WriteFile(dir_ / "FILE_ID.DIZ", "the operator's own\r\n");
  script_.act = [](const Call&, const CommandRunner::MemberSink& take) {
    take("file_id.diz", "Great tool\r\nfor everyone\r\n");
    return 0;
  };
  ArchiveProbe probe = MakeProbe();
  DescriptionLines lines;
  ListingRecord first;
  ASSERT_TRUE(probe.Probe(Upload("FOO.ZIP"), lines, first));
  EXPECT_EQ(Trimmed(lines), (std::vector<std::string>{"Great tool", "for everyone"}));
  EXPECT_EQ(log_.logged, (std::vector<std::string>{"CHECKING FOR FILE_ID.DIZ WITHIN FOO.ZIP",
                                                   "FOUND FILE_ID.DIZ WITHIN FOO.ZIP"}));
  EXPECT_EQ(ReadFile(dir_ / "FILE_ID.DIZ"), "the operator's own\r\n");
}

TEST_F(ArchiveProbeTest, AnUploadGivenUpForItsCostIsReadNoFurtherAndNeverWrittenInto) {
  SetValues({"MSG=AD.TXT"});
  WriteFile(dir_ / "AD.TXT", "Uploaded to our board\r\n");
  struct Case {
    const char* refused_at;  // the member whose extraction meets the limit
    std::vector<std::string> lines;
  } cases[] = {
      {"FILE_ID.DIZ", {" /C PKUNZIP FOO.ZIP      FILE_ID.DIZ /O > NUL"}},
      {"DESC.SDI",
       {" /C PKUNZIP FOO.ZIP      FILE_ID.DIZ /O > NUL",
        " /C PKUNZIP FOO.ZIP      DESC.SDI /O > NUL"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.refused_at);
    script_ = Script{};
    log_.logged.clear();
    const std::string at = c.refused_at;
    script_.refuse = [at](const Call& call) -> std::string {
      const bool foo = call.line.find("FOO.ZIP") != std::string::npos;
      return foo && call.line.find(at) != std::string::npos ? "TIME LIMIT OF 5 SECONDS" : "";
    };
    ArchiveProbe probe = MakeProbe();
    DescriptionLines lines;
    ListingRecord first;
    EXPECT_FALSE(probe.Probe(Upload("FOO.ZIP"), lines, first));
    EXPECT_EQ(probe.Refusal(), "TIME LIMIT OF 5 SECONDS");
    EXPECT_EQ(Lines(), c.lines);
    EXPECT_EQ(log_.logged, (std::vector<std::string>{
                               "CHECKING FOR FILE_ID.DIZ WITHIN FOO.ZIP",
                               "ARCHIVE TOO COSTLY TO READ: FOO.ZIP (TIME LIMIT OF 5 SECONDS)"}));
    // Neither the README probe nor FILE_NFO.DIZ touches it again.
    EXPECT_FALSE(probe.ProbeReadme(Upload("FOO.ZIP"), lines, first));
    EXPECT_TRUE(probe.Refusal().empty());
    probe.InsertNfo(Upload("FOO.ZIP"), {Fit("Captured", 46)});
    EXPECT_EQ(Lines(), c.lines);
    // The next upload is read as ever, on a budget of its own.
    EXPECT_FALSE(probe.Probe(Upload("BAR.ZIP"), lines, first));
    EXPECT_TRUE(probe.Refusal().empty());
    EXPECT_EQ(Lines().size(), c.lines.size() + 3);
    EXPECT_EQ(script_.uploads_started, 2);
  }
}

// A runner of the operator's own writes to disk: its lines run in the
// scratch directory, whatever it leaves there is gone afterwards, and a file
// of the same name in the search directory is never taken for a member.
TEST_F(ArchiveProbeTest, AHelperThatFailsOrIsEndedGivesNoDescriptionAndLeavesNothing) {
  struct Case {
    const char* what;
    int exit_code;
    bool writes_diz;
    bool described;
  } cases[] = {
      {"fails, writing nothing", exit_code::kBadArchive, false, false},
      {"is ended after the timeout, writing nothing", exit_code::kTimedOut, false, false},
      {"is ended after writing a member", exit_code::kTimedOut, true, true},
      {"succeeds", exit_code::kOk, true, true},
  };
  script_.in_process = false;
  WriteFile(dir_ / "FOO.ZIP", "zip");
  WriteFile(dir_ / "FILE_ID.DIZ", "the operator's own\r\n");
  const std::vector<std::string> before = SearchDirectory();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    script_.calls.clear();
    log_.logged.clear();
    script_.act = [&](const Call& call, const CommandRunner::MemberSink&) {
      EXPECT_EQ(ReadFile(fs::path(call.directory) / "FOO.ZIP"), "zip") << "linked in";
      WriteFile(fs::path(call.directory) / "JUNK.TMP", "left behind");
      if (c.writes_diz) WriteFile(fs::path(call.directory) / "FILE_ID.DIZ", "From the helper\r\n");
      return c.exit_code;
    };
    {
      ArchiveProbe probe = MakeProbe();
      DescriptionLines lines;
      ListingRecord first;
      EXPECT_EQ(probe.Probe(Upload("FOO.ZIP"), lines, first), c.described);
      // Without FILE_ID.DIZ the helper runs once more, for DESC.SDI.
      ASSERT_EQ(script_.calls.size(), c.described ? 1u : 2u);
      for (const Call& call : script_.calls) EXPECT_TRUE(RanInScratch(call)) << call.directory;
      EXPECT_EQ(SearchDirectory().size(), before.size() + 1) << "only the scratch directory";
      EXPECT_TRUE(fs::is_empty(script_.calls[0].directory));
      EXPECT_EQ(log_.logged.back(), std::string(c.described ? "FOUND" : "NO") + " FILE_ID.DIZ " +
                                        (c.described ? "" : "CONTAINED ") + "WITHIN FOO.ZIP");
    }
    EXPECT_EQ(SearchDirectory(), before) << "the scratch directory goes with the probe";
    EXPECT_EQ(ReadFile(dir_ / "FILE_ID.DIZ"), "the operator's own\r\n");
  }
}

TEST_F(ArchiveProbeTest, AHugeMemberOnDiskIsReadOnlyToTheCap) {
  script_.in_process = false;
  WriteFile(dir_ / "FOO.ZIP", "zip");
  // Blank lines add nothing to a description, so only the cap ends the read.
  std::string huge = "Within the cap\r\n";
  while (huge.size() < 2 * kMemberCap) huge += "\r\n";
  huge += "Beyond the cap\r\n";
  script_.act = [&](const Call& call, const CommandRunner::MemberSink&) {
    WriteFile(fs::path(call.directory) / "FILE_ID.DIZ", huge);
    return 0;
  };
  ArchiveProbe probe = MakeProbe();
  DescriptionLines lines;
  ListingRecord first;
  ASSERT_TRUE(probe.Probe(Upload("FOO.ZIP"), lines, first));
  EXPECT_EQ(Trimmed(lines), std::vector<std::string>{"Within the cap"});
}

TEST_F(ArchiveProbeTest, MovesAFileNfoDizOfTheLinesAndAddSpecFromTheScratchDirectory) {
  WriteFile(dir_ / "FOO.ARJ", testing::StoredArj({{"PROG.EXE", "MZ"}}));
  WriteFile(dir_ / "FILE_NFO.DIZ", "the operator's own\r\n");
  program_.settings.add_spec = Fit("Checked by the board", 46);
  std::string moved;
  script_.act = [&](const Call& call, const CommandRunner::MemberSink&) {
    moved = ReadFile(fs::path(call.directory) / "FILE_NFO.DIZ");
    return 0;
  };
  ArchiveProbe probe = MakeProbe();
  probe.InsertNfo(Upload("FOO.ARJ"), {Fit("Great tool", 46), Fit("for everyone", 46)});
  ASSERT_EQ(script_.calls.size(), 1u);
  EXPECT_EQ(script_.calls[0].line, " /C ARJ M FOO.ARJ      FILE_NFO.DIZ");
  EXPECT_TRUE(RanInScratch(script_.calls[0])) << "even for an in-process runner";
  EXPECT_EQ(moved, "Great tool\r\nfor everyone\r\nChecked by the board\r\n");
  EXPECT_EQ(log_.logged, std::vector<std::string>{"ADDING FILE_NFO.DIZ TO FOO.ARJ"});
  EXPECT_EQ(ReadFile(dir_ / "FILE_NFO.DIZ"), "the operator's own\r\n");
}

// A full disk, as the file-size limit makes one: half a FILE_NFO.DIZ must
// not go into the archive as if it were the description.
TEST_F(ArchiveProbeTest, AFileNfoDizThatCannotBeWrittenIsNotMovedIn) {
  testing::MakeZip(dir_ / "FOO.ZIP", {{"PROG.EXE", "MZ"}});
  const std::string zip = ReadFile(dir_ / "FOO.ZIP");
  ArchiveProbe probe = MakeProbe();
  struct rlimit saved {};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  struct sigaction ignore {
  }, old_action{};
  ignore.sa_handler = SIG_IGN;
  ASSERT_EQ(sigaction(SIGXFSZ, &ignore, &old_action), 0);
  struct rlimit small = saved;
  small.rlim_cur = 8;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  probe.InsertNfo(Upload("FOO.ZIP"), {Fit("Great tool", 46), Fit("for everyone", 46)});
  setrlimit(RLIMIT_FSIZE, &saved);
  sigaction(SIGXFSZ, &old_action, nullptr);
  EXPECT_TRUE(script_.calls.empty()) << script_.calls[0].line;
  ASSERT_EQ(log_.logged.size(), 1u);
  EXPECT_EQ(log_.logged[0].substr(0, 40), "FILE_NFO.DIZ NOT ADDED TO FOO.ZIP     : ");
  EXPECT_EQ(ReadFile(dir_ / "FOO.ZIP"), zip);
}

// Headers are checked before any add or move line runs, whatever the runner.
TEST_F(ArchiveProbeTest, ADamagedUploadGetsNoAddOrMoveLineAndOneLogLine) {
  const std::string arj = testing::StoredArj({{"PROG.EXE", std::string(500, 'x')}});
  WriteFile(dir_ / "FOO.ARJ", arj.substr(0, arj.size() - 100));
  SetValues({"MSG=AD.TXT"});
  for (bool in_process : {true, false}) {
    SCOPED_TRACE(in_process ? "in process" : "another interpreter");
    script_.in_process = in_process;
    script_.calls.clear();
    log_.logged.clear();
    ArchiveProbe probe = MakeProbe();
    DescriptionLines lines;
    ListingRecord first;
    EXPECT_FALSE(probe.Probe(Upload("FOO.ARJ"), lines, first));
    probe.InsertNfo(Upload("FOO.ARJ"), {Fit("Great tool", 46)});
    // Only extraction lines.
    EXPECT_EQ(Lines(), (std::vector<std::string>{" /C ARJ E FOO.ARJ      FILE_ID.DIZ /Y > NUL",
                                                 " /C ARJ E FOO.ARJ      DESC.SDI /Y > NUL"}));
    EXPECT_EQ(std::count(log_.logged.begin(), log_.logged.end(),
                         "DAMAGED ARCHIVE, NOTHING ADDED: FOO.ARJ"),
              1)
        << ::testing::PrintToString(log_.logged);
  }
}

// A dry run runs its add and move lines on a copy of the upload in a
// directory of its own outside the search directory, gone afterwards, and a
// line that fails there is told and noted as a real run's is.
TEST_F(ArchiveProbeTest, ADryRunAddsToACopyOutsideAndTellsAFailedAddAsARealRunDoes) {
  testing::MakeZip(dir_ / "FOO.ZIP", {{"PROG.EXE", "MZ"}});
  const std::string zip = ReadFile(dir_ / "FOO.ZIP");
  WriteFile(dir_ / "AD.TXT", "advert");
  SetValues({"MSG=AD.TXT"});
  const struct {
    const char* name;
    const char* failing;  // the line that ends with exit code 2; empty: none
    const char* reason;   // why the upload's work is not done; empty: it is
  } cases[] = {
      {"both go in", "", ""},
      {"the message file's add fails", "DUMMY$$.$$$",
       "MESSAGE FILE NOT ADDED TO FOO.ZIP: exit code 2"},
      {"the move of FILE_NFO.DIZ fails", "FILE_NFO.DIZ",
       "FILE_NFO.DIZ NOT ADDED TO FOO.ZIP: exit code 2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> said[2];
    std::vector<NotDoneFile> noted[2];
    for (bool dry : {false, true}) {
      program_.dry_run = dry;
      script_.calls.clear();
      log_.logged.clear();
      context_.not_done.clear();
      bool copy_there = true;
      script_.act = [&](const Call& call, const CommandRunner::MemberSink&) {
        const bool writes = call.line.find("PKUNZIP") == std::string::npos;
        if (dry && writes)
          copy_there = copy_there && fs::exists(fs::path(call.directory) / "FOO.ZIP");
        return *c.failing != '\0' && call.line.find(c.failing) != std::string::npos ? 2 : 0;
      };
      {
        ArchiveProbe probe = MakeProbe();
        DescriptionLines lines;
        ListingRecord first;
        EXPECT_FALSE(probe.Probe(Upload("FOO.ZIP"), lines, first));
        probe.InsertNfo(Upload("FOO.ZIP"), {Fit("Captured", 46)});
        EXPECT_EQ(probe.SizeAfterAdds(Upload("FOO.ZIP")).has_value(), dry);
      }
      for (const std::string& line : log_.logged)
        if (line.find("NOT ADDED") != std::string::npos) said[dry].push_back(line);
      noted[dry] = context_.not_done;
      if (!dry) continue;
      EXPECT_TRUE(copy_there);
      for (const Call& call : script_.calls) {
        if (call.line.find("PKUNZIP") != std::string::npos) continue;
        EXPECT_NE(call.directory.rfind(dir_.str(), 0), 0u) << call.line << " in " << call.directory;
        EXPECT_FALSE(fs::exists(call.directory)) << call.directory;
      }
      EXPECT_EQ(ReadFile(dir_ / "FOO.ZIP"), zip);
      EXPECT_EQ(SearchDirectory(), (std::vector<std::string>{"AD.TXT", "FOO.ZIP"}));
    }
    EXPECT_EQ(said[true], said[false]);
    ASSERT_EQ(noted[true].size(), noted[false].size());
    for (std::size_t i = 0; i < noted[true].size(); ++i)
      EXPECT_EQ(noted[true][i].reason, noted[false][i].reason);
    if (*c.reason == '\0') {
      EXPECT_TRUE(noted[true].empty());
    } else {
      ASSERT_EQ(noted[true].size(), 1u);
      EXPECT_EQ(noted[true][0].reason, c.reason);
    }
  }
}

}  // namespace
}  // namespace dz
