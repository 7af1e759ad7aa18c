// What the set-up screen shows, for the terminal tests that read it back
// from a real terminal: every text at its row and column, in CP437.
#pragma once

#include <string>
#include <vector>

namespace dz::testing {

struct Placed {
  int row;
  int col;
  std::string text;  // CP437
};

// Everything the set-up screen shows but the value of field 1 (the current
// directory) and the marks of the radio choices.
inline std::vector<Placed> SetupScreenLayout() {
  const std::string top = "\xDB" + std::string(78, '\xDF') + "\xDB";
  const std::string band_end = "\xDB" + std::string(78, '\xDC') + "\xDB";
  std::vector<Placed> layout = {
      {1, 1, top},
      {2, 1, "\xDB"},
      {2, 9, "DIZSCOUT - Grab either FILE_ID.DIZ or Description in Text Files"},
      {2, 80, "\xDB"},
      {3, 1, band_end},
      {5, 6, "Directory to Search?"},
      {7, 9, "Where the files that you have received are located."},
      {8, 6, "E"},
      {8, 7, "xport Descriptions to?"},
      {9, 9, "C:\\PCB\\MAIN\\PRIVATE."},
      {10, 9, "The name of the text file/upload DIR file to place found"},
      {11, 9, "descriptions in. Press F5 for a file list."},
      {12, 6, "Import from?"},
      {13, 9, "*.TXT"},
      {14, 9, "The name of the text file/capture file to search for descriptions"},
      {15, 9, "for files that do not contain a FILE_ID.DIZ. You can specify"},
      {16, 9, "a file mask here if you wish to search multiple files. I.E."},
      {17, 9, "CR*.TXT will search CR000.TXT, CREDIT.TXT, and CRAMMED.TXT."},
      {18, 9, "Press F5 for a file list."},
      {19, 6, "Use Smart Directories?"},
      {19, 30, "Yes"},
      {19, 40, "No"},
      {20, 9, "Press F5 to Add/Change Smart Directory Redirection."},
      {22, 24, " Ok |"},
      {22, 48, " Cancel |"},
      {24, 3, "F1 Help  F5 List  Ctrl+Enter/Ctrl+R Run  Ctrl+Esc/F10 Leave  Esc Back"},
      {25, 1, band_end},
  };
  for (int row = 4; row <= 24; ++row) {
    layout.push_back({row, 1, "\xDB"});
    layout.push_back({row, 80, "\xDB"});
  }
  return layout;
}

}  // namespace dz::testing
