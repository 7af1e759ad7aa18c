// Kept apart from the backend: <term.h> defines macros under common words.

#include "services/forms/terminal_probe.h"

#include <unistd.h>

#ifndef NCURSES_WIDECHAR
#define NCURSES_WIDECHAR 1
#endif
#define NCURSES_NOMACROS 1
#include <curses.h>
#include <term.h>

namespace dz {

bool TerminalCanShowScreens() {
  int error = 0;
  if (setupterm(nullptr, STDOUT_FILENO, &error) != OK) return false;
  char cup_name[] = "cup";
  const char* cup = tigetstr(cup_name);
  bool can = cup != nullptr && cup != reinterpret_cast<const char*>(-1);
  del_curterm(cur_term);
  return can;
}

}  // namespace dz
