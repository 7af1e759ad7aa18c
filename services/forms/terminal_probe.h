// Asks the terminal database, before curses starts, whether the terminal can
// show the program's screens at all.
#pragma once

namespace dz {

// True when TERM names a known terminal that can place the cursor. On one
// that cannot (TERM=dumb) every screen would scroll past as a single line;
// asking here, rather than after newterm fails, leaves nothing of curses
// behind for an unknown TERM.
bool TerminalCanShowScreens();

}  // namespace dz
