// The program's one message box: three lines of 45 characters in a framed
// 9 x 53 box with an Ok button, in the service's default colours. Every
// screen and procedure that tells the operator something in a box uses it.
#pragma once

#include <cstddef>
#include <string>

#include "services/forms/forms.h"

namespace dz {

inline constexpr std::size_t kMessageLineWidth = 45;

// The message lines of one box; each is shown cut or blank-padded to 45.
struct MessageLines {
  std::string line1;
  std::string line2;
  std::string line3;
};

// Shows the lines, waits for Ok or Esc, and puts back what lay under the box
// and the key code in force before it. Headless: the non-blank lines go to
// standard error and nothing waits.
void ShowMessageBox(Forms& forms, const MessageLines& lines);

}  // namespace dz
