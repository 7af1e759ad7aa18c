// The import picker of the real program in a tmux pane: opened with F5 from
// the set-up screen, its window read back at its rows and columns, a walk
// into a subdirectory, a new mask and a file chosen; the run started with
// Ctrl+Enter then takes its descriptions from the file chosen.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "services/text/fixed_text.h"
#include "tests/shell/tmux_pane.h"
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

class FilePickerTerminal : public testing::TmuxTest {};

// The window's corner on the screen.
constexpr int kTop = 6;
constexpr int kLeft = 29;

void ExpectInWindow(const std::vector<std::u32string>& rows, int row, int col,
                    std::string_view cp437) {
  ExpectAt(rows, kTop + row - 1, kLeft + col - 1, cp437);
}

TEST_F(FilePickerTerminal, ChoosesACaptureFileThatTheRunThenUses) {
  TempDir dir;
  fs::create_directories(dir / "PCB" / "MAIN");  // for the starting export file
  fs::create_directory(dir / "CAPS");
  WriteFile(dir / "FOO.ZIP", "x");
  WriteFile(dir / "CAPS" / "CAPTURE.TXT", "FOO.ZIP         12345  01-01-93  Great tool\r\n" +
                                              std::string(31, ' ') + "| for everyone\r\n");
  WriteFile(dir / "CAPS" / "NOTES.DOC", "FOO.ZIP         12345  01-01-93  Not this one\r\n");

  TmuxPane pane(tmux_, dir.str(), "env DRIVE_C=" + dir.str() + " " + program_ + " INT=YES");
  ASSERT_TRUE(pane.WaitFor("Use Smart Directories?")) << pane.Text();
  pane.Keys({"Tab", "Tab", "F5"});  // field 3, the import mask
  ASSERT_TRUE(pane.WaitFor("File Mask:")) << pane.Text();

  // The window as laid out, in the current directory C:\ with the mask *.*.
  std::vector<std::u32string> rows = pane.Rows();
  {
    SCOPED_TRACE("the picker opened:\n" + pane.Text());
    ExpectInWindow(rows, 1, 1, "\xDB" + std::string(48, '\xDF') + "\xDB");
    for (int row = 2; row <= 15; ++row) {
      ExpectInWindow(rows, row, 1, "\xDB");
      ExpectInWindow(rows, row, 50, "\xDB");
    }
    ExpectInWindow(rows, 16, 1, "\xDB" + std::string(48, '\xDC') + "\xDB");
    ExpectInWindow(rows, 3, 4, "File Mask:*.*  ");
    ExpectInWindow(rows, 5, 4, "Directory:" + Fit("C:\\", 30));
    ExpectInWindow(rows, 7, 4, "Files           Directories");
    ExpectInWindow(rows, 8, 4, Fit("FOO.ZIP", 14) + "  " + Fit("..\\", 14));
    ExpectInWindow(rows, 9, 4, Fit("SMARTDIR", 14) + "  " + Fit("CAPS", 14));
    ExpectInWindow(rows, 10, 4, Fit("", 14) + "  " + Fit("PCB", 14));
    ExpectInWindow(rows, 10, 38, "   Ok   |");
    ExpectInWindow(rows, 13, 38, " Cancel |");
    ExpectAt(rows, 13, 9, "*.TXT   ");  // the field behind, where it is not covered
  }

  // Into CAPS: Tab, Tab to the directory list, Down, Enter.
  pane.Keys({"Tab", "Tab", "Down", "Enter"});
  ASSERT_TRUE(pane.WaitFor("Directory:C:\\CAPS\\")) << pane.Text();
  rows = pane.Rows();
  ExpectInWindow(rows, 8, 4, Fit("CAPTURE.TXT", 14) + "  " + Fit("..\\", 14));
  ExpectInWindow(rows, 9, 4, Fit("NOTES.DOC", 14));

  // Alt+M to the mask, *.TXT with Enter: NOTES.DOC goes; Enter chooses.
  pane.Keys({"M-m"});
  pane.Keys({"-N", "5", "BSpace"});
  pane.Type("*.TXT");
  pane.Keys({"Enter"});
  ASSERT_TRUE(pane.WaitFor("File Mask:*.TXT")) << pane.Text();
  for (int i = 0; i < 50 && pane.Text().find("NOTES.DOC") != std::string::npos; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  rows = pane.Rows();
  ExpectInWindow(rows, 9, 4, Fit("", 14));
  pane.Keys({"Enter"});
  ASSERT_TRUE(pane.WaitFor("C:\\CAPS\\CAPTURE.TXT ")) << pane.Text();
  rows = pane.Rows();
  ExpectAt(rows, 13, 9, Fit("C:\\CAPS\\CAPTURE.TXT", 64));
  EXPECT_EQ(pane.Text().find("File Mask:"), std::string::npos) << "the window closed";
  EXPECT_EQ(pane.Text().find("Directory:"), std::string::npos);

  pane.Keys({"C-Enter"});
  ASSERT_TRUE(pane.WaitFor("press any key")) << "the end of the run is held: " << pane.Text();
  pane.Keys({"Enter"});
  ASSERT_TRUE(pane.WaitFor("EXIT=0")) << pane.Text();
  ExpectSaneTerminal(pane);
  const std::vector<std::string> listing = ReadLines(dir / "PCB" / "MAIN" / "PRIVATE");
  ASSERT_FALSE(listing.empty());
  // Name, size and date, then the description from column 34.
  EXPECT_EQ(listing[0].substr(0, 21), Fit("FOO.ZIP", 12) + std::string(8, ' ') + "1");
  EXPECT_EQ(listing[0].substr(33), "Great tool for everyone")
      << "the description came from the capture file chosen";
}

}  // namespace
}  // namespace dz
