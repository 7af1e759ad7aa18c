// The real program's cursor and its runs in a tmux pane: the cursor back in
// its field after the help window, none on the progress screen, the end of
// an interactive run held until a key, Esc while a file is in hand stopping
// after it, and a mistyped search directory told in a box.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "services/dos/share.h"
#include "services/text/fixed_text.h"
#include "tests/shell/tmux_pane.h"
#include "tests/testing/archive_fixtures.h"
#include "tests/testing/test_support.h"

namespace dz {
namespace {

namespace fs = std::filesystem;
using testing::ExpectAt;
using testing::ExpectSaneTerminal;
using testing::ReadLines;
using testing::TempDir;
using testing::TmuxPane;
using testing::WriteFile;

class RunScreenTerminal : public testing::TmuxTest {};

using testing::kCursor;

using testing::WaitUntil;

TEST_F(RunScreenTerminal, TheCursorIsBackInTheFieldAtOnceAfterTheHelpWindow) {
  TempDir dir;
  TmuxPane pane(tmux_, dir.str(), program_ + " INT=YES");
  ASSERT_TRUE(pane.WaitFor("Use Smart Directories?")) << pane.Text();
  // At the end of the starting directory in field 1 (row 6, column 9).
  const std::string in_field = "1 " + std::to_string(8 + dir.str().size()) + " 5";
  std::string seen;
  ASSERT_TRUE(pane.WaitForFormat(kCursor, in_field, &seen)) << seen;
  pane.Keys({"F1"});
  ASSERT_TRUE(pane.WaitFor("The set-up screen (dizscout INT=YES)")) << pane.Text();
  auto rows = pane.Rows();
  ExpectAt(rows, 3, 1, "\xDB" + std::string(78, '\xDC') + "\xDB");  // the band is whole
  ExpectAt(rows, 4, 3, "\xDB\xDF\xDF\xDF");                         // the window begins below
  EXPECT_TRUE(pane.WaitForFormat("#{cursor_flag}", "0", &seen)) << "no cursor in the help";
  pane.Keys({"Escape"});
  EXPECT_TRUE(pane.WaitForFormat(kCursor, in_field, &seen)) << seen << "\n" << pane.Text();
  pane.Keys({"Escape"});
  ASSERT_TRUE(pane.WaitFor("EXIT=0")) << pane.Text();
}

// Waits until a key sent is in the program's input, or already taken and
// answered by `reply` on the screen; false after 20 seconds.
bool KeyArrived(TmuxPane& pane, const std::string& reply) {
  return testing::WaitUntil(
      [&] { return pane.HasUnreadInput() || pane.Text().find(reply) != std::string::npos; });
}

// A command interpreter that holds the archiver commands of each of
// `uploads` until the test lets that upload go (Open), so keys reach the
// program while a file is in hand.
class GatedInterpreter {
 public:
  explicit GatedInterpreter(const std::vector<std::string>& uploads) {
    std::string body = "#!/bin/sh\ngate=\ncase \"$*\" in\n";
    for (const std::string& u : uploads) body += "  *" + u + "*) gate=" + u + ";;\n";
    body += "esac\nwhile [ -n \"$gate\" ] && [ ! -e '" + dir_.str() +
            "'/\"$gate\" ]; do sleep 0.05; done\nexec '" +
            testing::BuiltProgram("dizscout-command") + "' \"$@\"\n";
    WriteFile(script(), body);
    chmod(script().c_str(), 0755);
  }
  fs::path script() const { return dir_ / "GATEDCMD"; }
  void Open(const std::string& upload) const { WriteFile(dir_ / upload, ""); }

 private:
  TempDir dir_;
};

TEST_F(RunScreenTerminal, EscDuringARunStopsAfterTheFileInHandWithAWholeListing) {
  TempDir dir;
  GatedInterpreter interpreter({"A.ZIP", "B.ZIP", "C.ZIP"});
  fs::create_directories(dir / "PCB" / "MAIN");
  for (const char* name : {"A.ZIP", "B.ZIP", "C.ZIP"})
    testing::MakeZip(dir / name, {{"FILE_ID.DIZ", std::string("About ") + name + "\r\n"}});
  TmuxPane pane(tmux_, dir.str(),
                "env DRIVE_C=" + dir.str() + " COMSPEC=" + interpreter.script().string() + " " +
                    program_ + " INT=YES");
  ASSERT_TRUE(pane.WaitFor("Use Smart Directories?")) << pane.Text();
  pane.Keys({"C-r"});  // run
  ASSERT_TRUE(pane.WaitFor("CHECKING FOR FILE_ID.DIZ WITHIN A.ZIP")) << pane.Text();
  std::string seen;
  EXPECT_TRUE(pane.WaitForFormat("#{cursor_flag}", "0", &seen))
      << "a cursor on the progress screen";
  pane.Keys({"Escape"});
  ASSERT_TRUE(KeyArrived(pane, "Stop after this file?")) << "Esc did not reach the program";
  interpreter.Open("A.ZIP");  // its extraction ends; the program reads its keys
  ASSERT_TRUE(pane.WaitFor("Stop after this file?")) << pane.Text();
  pane.Keys({"BTab", "Enter"});  // Yes (No has the cursor)
  // A.ZIP is finished; B.ZIP and C.ZIP are left (the rule file SMARTDIR
  // beside them is no upload).
  ASSERT_TRUE(pane.WaitFor("RUN INTERRUPTED: 2 FILES LEFT UNDONE")) << pane.Text();
  ASSERT_TRUE(pane.WaitFor("press any key")) << pane.Text();
  ExpectAt(
      pane.Rows(), 24, 1,
      Fit("Stopped: 3 files, 1 described, 0 not found, 0 moved, 2 not done - press any key", 80));
  pane.Keys({"Enter"});
  ASSERT_TRUE(pane.WaitFor("EXIT=3")) << pane.Text();
  ExpectSaneTerminal(pane);
  std::vector<std::string> listing = ReadLines(dir / "PCB" / "MAIN" / "PRIVATE");
  ASSERT_EQ(listing.size(), 1u) << "one whole entry, nothing begun after it";
  EXPECT_EQ(listing[0].substr(0, 12), Fit("A.ZIP", 12));
  EXPECT_NE(listing[0].find("About A.ZIP"), std::string::npos) << listing[0];
}

TEST_F(RunScreenTerminal, NoAtTheStopQuestionLetsTheRunGoOn) {
  TempDir dir;
  GatedInterpreter interpreter({"A.ZIP", "B.ZIP"});
  fs::create_directories(dir / "PCB" / "MAIN");
  for (const char* name : {"A.ZIP", "B.ZIP"})
    testing::MakeZip(dir / name, {{"FILE_ID.DIZ", std::string("About ") + name + "\r\n"}});
  TmuxPane pane(tmux_, dir.str(),
                "env DRIVE_C=" + dir.str() + " COMSPEC=" + interpreter.script().string() + " " +
                    program_ + " INT=YES");
  ASSERT_TRUE(pane.WaitFor("Use Smart Directories?")) << pane.Text();
  pane.Keys({"C-r"});
  ASSERT_TRUE(pane.WaitFor("CHECKING FOR FILE_ID.DIZ WITHIN A.ZIP")) << pane.Text();
  // F1 during the run: the progress screen's own help; Esc closes it.
  pane.Keys({"F1"});
  ASSERT_TRUE(KeyArrived(pane, "The progress screen (a run)")) << "F1 did not reach the program";
  interpreter.Open("A.ZIP");
  ASSERT_TRUE(pane.WaitFor("The progress screen (a run)")) << pane.Text();
  EXPECT_NE(pane.Text().find("The question opens with No chosen, and Esc means No"),
            std::string::npos)
      << pane.Text();
  EXPECT_EQ(pane.Text().find("The set-up screen"), std::string::npos) << pane.Text();
  pane.Keys({"Escape"});
  ASSERT_TRUE(pane.WaitGone("The progress screen (a run)")) << pane.Text();
  pane.Keys({"F12"});  // Ctrl+Esc's alternative asks too
  ASSERT_TRUE(KeyArrived(pane, "Stop after this file?")) << "F12 did not reach the program";
  interpreter.Open("B.ZIP");
  ASSERT_TRUE(pane.WaitFor("Stop after this file?")) << pane.Text();
  pane.Keys({"Enter"});  // No: it has the cursor
  // The rule file SMARTDIR beside the uploads is none of them.
  ASSERT_TRUE(
      pane.WaitFor("Done: 2 files, 2 described, 0 not found, 0 moved, 0 not done - press any key"))
      << pane.Text();
  pane.Keys({"q"});
  ASSERT_TRUE(pane.WaitFor("EXIT=0")) << pane.Text();
  EXPECT_EQ(ReadLines(dir / "PCB" / "MAIN" / "PRIVATE").size(), 2u);
}

// An interactive run told to stop from outside ends as a batch run does:
// a dropped connection (SIGHUP), SIGTERM, Ctrl+C, or the terminal closed
// under it. The run is held in C.ZIP's archiver until the stop comes; A.ZIP
// and B.ZIP are on the screen by then. Their entries are in the listing,
// the helper is gone, no scratch directory or lock file is left, the exit
// code is 3 and the terminal (where it is still there) is usable.
TEST_F(RunScreenTerminal, AStopFromOutsideWritesWhatTheRunShowedAndLeavesNothingBehind) {
  enum class How { kSignal, kCtrlC, kCloseTerminal };
  const struct {
    const char* name;
    How how;
    int signal;
    // The program ignores hang-ups (as under nohup): only the terminal's
    // loss tells it, once the held archiver has let the run go on.
    bool hangups_ignored;
    std::vector<std::string> listed;
  } cases[] = {
      {"SIGHUP", How::kSignal, SIGHUP, false, {"A.ZIP", "B.ZIP"}},
      {"SIGTERM", How::kSignal, SIGTERM, false, {"A.ZIP", "B.ZIP"}},
      {"Ctrl+C", How::kCtrlC, 0, false, {"A.ZIP", "B.ZIP"}},
      {"terminal closed", How::kCloseTerminal, 0, false, {"A.ZIP", "B.ZIP"}},
      {"terminal closed, hang-ups ignored",
       How::kCloseTerminal,
       0,
       true,
       {"A.ZIP", "B.ZIP", "C.ZIP"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    TempDir bin;
    fs::create_directories(dir / "PCB" / "MAIN");
    for (const char* name : {"A.ZIP", "B.ZIP", "C.ZIP"})
      testing::MakeZip(dir / name, {{"FILE_ID.DIZ", std::string("About ") + name + "\r\n"}});
    const fs::path helper_pid = bin / "helper.pid";
    const fs::path release = bin / "release";
    const fs::path exit_file = bin / "exit";
    // C.ZIP's archiver waits until it is released (or killed).
    WriteFile(bin / "HOLDCMD", "#!/bin/sh\ncase \"$*\" in *C.ZIP*)\n  echo $$ > '" +
                                   helper_pid.string() + "'\n  while [ ! -e '" + release.string() +
                                   "' ]; do sleep 0.05; done;;\nesac\nexec '" +
                                   testing::BuiltProgram("dizscout-command") + "' \"$@\"\n");
    chmod((bin / "HOLDCMD").c_str(), 0755);
    // The exit code is kept where a closed terminal cannot take it along.
    WriteFile(bin / "run.sh", std::string("#!/bin/sh\ntrap ") +
                                  (c.hangups_ignored ? "\"\" HUP" : ": HUP") +
                                  "\ntrap : INT\n\"$@\"\necho $? > '" + exit_file.string() + "'\n");
    chmod((bin / "run.sh").c_str(), 0755);
    // The shells outlive a Ctrl+C, as a login shell does.
    TmuxPane pane(tmux_, dir.str(),
                  "trap : INT; " + (bin / "run.sh").string() + " env DRIVE_C=" + dir.str() +
                      " COMSPEC=" + (bin / "HOLDCMD").string() + " " + program_ + " INT=YES");
    ASSERT_TRUE(pane.WaitFor("Use Smart Directories?")) << pane.Text();
    pane.Keys({"C-r"});  // run
    ASSERT_TRUE(pane.WaitFor("CHECKING FOR FILE_ID.DIZ WITHIN C.ZIP")) << pane.Text();
    const std::string shown = pane.Text();
    EXPECT_NE(shown.find("About A.ZIP"), std::string::npos) << shown;
    EXPECT_NE(shown.find("About B.ZIP"), std::string::npos) << shown;
    ASSERT_TRUE(WaitUntil([&] { return fs::exists(helper_pid) && fs::file_size(helper_pid) > 0; }))
        << "C.ZIP's archiver never started";
    const pid_t helper = std::stoi(testing::ReadFile(helper_pid));

    switch (c.how) {
      case How::kSignal: {
        // The program is run.sh's one child.
        auto child = testing::RunProgram(
            {testing::FindOnPath("ps"), "-o", "pid=", "--ppid", std::to_string(pane.ProgramPid())},
            "/");
        const pid_t program = static_cast<pid_t>(std::atoi(child.out.c_str()));
        ASSERT_GT(program, 0) << child.out;
        ASSERT_EQ(kill(program, c.signal), 0);
        break;
      }
      case How::kCtrlC:
        pane.Keys({"C-c"});
        break;
      case How::kCloseTerminal:
        pane.Tmux({"kill-server"});
        break;
    }
    if (c.hangups_ignored) WriteFile(release, "");
    ASSERT_TRUE(WaitUntil([&] { return fs::exists(exit_file) && fs::file_size(exit_file) > 0; }))
        << "the program did not end";
    EXPECT_EQ(testing::ReadFile(exit_file), "3\n");
    if (c.how != How::kCloseTerminal) {
      ASSERT_TRUE(pane.WaitFor("EXIT=0")) << pane.Text();  // run.sh's own
      ExpectSaneTerminal(pane);
    }
    EXPECT_TRUE(testing::WaitUntilEnded(helper)) << "the archiver lives on";

    std::vector<std::string> listing = ReadLines(dir / "PCB" / "MAIN" / "PRIVATE");
    ASSERT_EQ(listing.size(), c.listed.size())
        << testing::ReadFile(dir / "PCB" / "MAIN" / "PRIVATE");
    for (std::size_t i = 0; i < listing.size(); ++i) {
      EXPECT_EQ(listing[i].substr(0, 12), Fit(c.listed[i], 12));
      EXPECT_TRUE(listing[i].ends_with("About " + c.listed[i])) << listing[i];
    }
    // No scratch directory, no lock file, no other leftover: the uploads,
    // the rule file and the listing's directories only.
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(dir.path())) left.push_back(e.path().filename());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"A.ZIP", "B.ZIP", "C.ZIP", "PCB", "SMARTDIR"}));
  }
}

// A run that ends while a stop dialog waits in its capture phase (another
// station holds the second capture file), by the operator's End program or
// by a hang-up that leaves nobody to answer: the entries finished before
// the dialog (A.ZIP's from its archive, B.ZIP's from the first capture
// file) are written, and nothing is left behind.
TEST_F(RunScreenTerminal, ARunEndedFromAStopDialogWritesTheEntriesItFinished) {
  const struct {
    const char* name;
    bool hang_up;  // else End program
    const char* exit;
  } cases[] = {{"End program", false, "EXIT=1"}, {"SIGHUP", true, "EXIT=3"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    fs::create_directories(dir / "PCB" / "MAIN");
    testing::MakeZip(dir / "A.ZIP", {{"FILE_ID.DIZ", "About A.ZIP\r\n"}});
    testing::MakeZip(dir / "B.ZIP", {{"README.1ST", "no description here\r\n"}});
    WriteFile(dir / "CAP1.TXT", "B.ZIP           12345  01-01-93  About B.ZIP\r\n");
    WriteFile(dir / "CAP2.TXT", "C.ZIP           12345  01-01-93  Something else\r\n");
    SharedFile held;  // another station's open, denying reads
    ASSERT_TRUE(
        SharedFile::Open((dir / "CAP2.TXT").string(), ShareMode::FromDosCode(0x12), &held).ok());
    TmuxPane pane(tmux_, dir.str(), "env DRIVE_C=" + dir.str() + " " + program_ + " INT=YES");
    ASSERT_TRUE(pane.WaitFor("Use Smart Directories?")) << pane.Text();
    pane.Keys({"C-r"});
    ASSERT_TRUE(pane.WaitFor("End program")) << pane.Text();
    EXPECT_NE(pane.Text().find("CAP2.TXT"), std::string::npos) << pane.Text();
    if (c.hang_up) {
      ASSERT_EQ(kill(pane.ProgramPid(), SIGHUP), 0);
    } else {
      pane.Keys({"Tab", "Enter"});
    }
    ASSERT_TRUE(pane.WaitFor(c.exit)) << pane.Text();
    ExpectSaneTerminal(pane);
    std::vector<std::string> listing = ReadLines(dir / "PCB" / "MAIN" / "PRIVATE");
    ASSERT_EQ(listing.size(), 2u) << testing::ReadFile(dir / "PCB" / "MAIN" / "PRIVATE");
    for (std::size_t i = 0; i < 2; ++i) {
      const std::string name = i == 0 ? "A.ZIP" : "B.ZIP";
      EXPECT_TRUE(listing[i].starts_with(Fit(name, 12))) << listing[i];
      EXPECT_TRUE(listing[i].ends_with("About " + name)) << listing[i];
    }
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(dir.path())) left.push_back(e.path().filename());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"A.ZIP", "B.ZIP", "CAP1.TXT", "CAP2.TXT", "PCB",
                                              "SMARTDIR"}));
  }
}

TEST_F(RunScreenTerminal, AMistypedSearchDirectoryIsToldInABoxAndTheScreenStays) {
  TempDir dir;
  fs::create_directories(dir / "PCB" / "MAIN");
  TmuxPane pane(tmux_, dir.str(), "env DRIVE_C=" + dir.str() + " " + program_ + " INT=YES");
  ASSERT_TRUE(pane.WaitFor("Use Smart Directories?")) << pane.Text();
  pane.Keys({"C-u"});  // clears the field
  pane.Type("C:\\UPLAODS");
  ASSERT_TRUE(pane.WaitFor("C:\\UPLAODS ")) << pane.Text();
  pane.Keys({"C-r"});
  ASSERT_TRUE(pane.WaitFor("SEARCH DIRECTORY NOT FOUND:")) << pane.Text();
  std::string text = pane.Text();
  EXPECT_NE(text.find("SEARCH DIRECTORY NOT FOUND: C:\\UPLAODS "), std::string::npos) << text;
  EXPECT_NE(text.find("(" + dir.str() + "/UPLAODS) "), std::string::npos) << text;
  pane.Keys({"Enter"});  // closes the box
  ASSERT_TRUE(pane.WaitFor("Use Smart Directories?")) << pane.Text();
  EXPECT_EQ(pane.Text().find("SEARCH DIRECTORY NOT FOUND:"), std::string::npos) << pane.Text();
  pane.Keys({"C-x"});
  ASSERT_TRUE(pane.WaitFor("EXIT=0")) << pane.Text();
  EXPECT_FALSE(fs::exists(dir / "PCB" / "MAIN" / "PRIVATE")) << "no run, no listing";
}

}  // namespace
}  // namespace dz

namespace dz {
namespace {

// An export listing that cannot be opened: after its report, the end line
// counts the uploads that wait as not done, and the exit code says so.
TEST_F(RunScreenTerminal, AnExportListingThatCannotBeOpenedLeavesTheUploadsNotDone) {
  TempDir dir;
  WriteFile(dir / "UPLOAD.ZZZ", "not an archive");
  // C: is the test directory, which has no PCB\MAIN for the starting export file.
  TmuxPane pane(tmux_, dir.str(), "env DRIVE_C=" + dir.str() + " " + program_ + " INT=YES");
  ASSERT_TRUE(pane.WaitFor("Use Smart Directories?")) << pane.Text();
  pane.Keys({"C-r"});
  ASSERT_TRUE(pane.WaitFor("Error: 3 - Path not found")) << pane.Text();
  pane.Keys({"Enter"});  // Go on
  // UPLOAD.ZZZ; the rule file SMARTDIR made in the directory searched is no upload.
  ASSERT_TRUE(pane.WaitFor("Done: 1 files, 0 described, 0 not found, 0 moved, 1 not done"))
      << pane.Text();
  EXPECT_NE(pane.Text().find("EXPORT LISTING NOT OPENED: C:\\PCB\\MAIN\\PRIVATE."),
            std::string::npos)
      << pane.Text();
  pane.Keys({"Enter"});
  ASSERT_TRUE(pane.WaitFor("EXIT=4")) << pane.Text();
  ExpectSaneTerminal(pane);
  EXPECT_FALSE(fs::exists(dir / "PCB"));
}

}  // namespace
}  // namespace dz
