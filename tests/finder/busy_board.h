// A board whose run does every kind of work, for end-to-end runs that
// compare what the program tells with what it does.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "rules/rule_file.h"
#include "services/text/fixed_text.h"
#include "tests/finder/finder_fixture.h"
#include "tests/rules/rule_test_support.h"
#include "tests/testing/archive_fixtures.h"

namespace dz::testing {

inline std::string Full(char c) { return std::string(45, c); }
inline std::string Crlf(const std::vector<std::string>& lines) {
  std::string text;
  for (const auto& l : lines) text += l + "\r\n";
  return text;
}

// A board with every kind of work: ZIP, ARJ and LZH uploads with and without
// FILE_ID.DIZ, an archive and a text described by a capture file (DIZ=Y), the message file
// (MSG), a rule that moves, and one whose move must fail (the operator's own
// file of that name is in the destination).
class BusyBoard {
 public:
  BusyBoard() {
    const std::filesystem::path up = run_.up();
    std::filesystem::create_directories(dir() / "GAMES");
    MakeZip(up / "GAMEZ.ZIP", {{"FILE_ID.DIZ", Crlf({"Great GAMES for all", Full('g')})}});
    MakeZip(up / "TOOLS.ZIP", {{"FILE_ID.DIZ", Crlf({Full('t'), Full('u')})}});
    MakeZip(up / "CAPPED.ZIP", {{"PROG.EXE", "MZ"}});
    WriteFile(up / "ARJED.ARJ", StoredArj({{"FILE_ID.DIZ", Crlf({Full('a')})}}));
    WriteFile(up / "LZHED.LZH", Level2Lzh({{"", "FILE_ID.DIZ", Crlf({"More games", Full('l')})}}));
    WriteFile(up / "PLAIN.TXT", "described by the capture, but no archive");
    WriteFile(up / "NOTHING.TXT", "no description anywhere");
    // GAMES holds another file of this name: its move fails.
    MakeZip(up / "CLASH.ZIP", {{"FILE_ID.DIZ", Crlf({"Old games"})}});
    WriteFile(dir() / "GAMES" / "CLASH.ZIP", "the operator's own");
    WriteFile(dir() / "CAPTURE.TXT",
              Crlf({Fit("CAPPED.ZIP", 12) + "    12345  01-01-93  " + Full('c'),
                    std::string(31, ' ') + "| " + Full('d'),
                    Fit("PLAIN.TXT", 12) + "    12345  01-01-93  Plain text notes"}));
    WriteFile(dir() / "ADVERT.TXT", "Uploaded to the Example BBS\r\n");
    WriteFile(run_.listing(), "Uploads of the week\r\n");
    run_.Settings({"S=YES", "DIZ=Y", "MSG=" + (dir() / "ADVERT.TXT").string()});
    RuleFile rules((dir() / "SMARTDIR").string(), "SMARTDIR");
    EXPECT_TRUE(rules.Create().ok());
    EXPECT_TRUE(rules.Open(RuleFile::kShared).ok());
    rules.record() = Rule(1, "GAMES", "", games_listing(), (dir() / "GAMES").string() + "/");
    EXPECT_TRUE(rules.Add().ok());
  }

  std::filesystem::path dir() const { return run_.dir().path(); }
  std::string listing() const { return run_.listing().string(); }
  std::string games_listing() const { return (dir() / "GAMES.DIR").string(); }
  ProgramResult Run(const std::vector<std::string>& words = {},
                    const std::vector<std::string>& env = {}) {
    return run_.Run(words, env);
  }

 private:
  BatchRun run_;
};

}  // namespace dz::testing
