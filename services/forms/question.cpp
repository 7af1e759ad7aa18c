#include "services/forms/question.h"

#include <algorithm>
#include <string>

#include "services/forms/form.h"

namespace dz {

bool AskYesNo(Forms& forms, std::string_view question) {
  if (forms.unattended()) return false;
  KeyCode saved = forms.key_code();
  bool yes = false;
  {
    auto colours = forms.UseDefaultColours();
    int cols = std::max<int>(30, static_cast<int>(question.size()) + 8);
    Form box(forms, Rect::Centred(7, cols), Frame::kBlock);
    box.Text(3, (cols - static_cast<int>(question.size())) / 2 + 1, question);
    int yes_button = box.Button(5, cols / 2 - 8, " &Yes |");
    int no_button = box.Button(5, cols / 2 + 3, " &No |");
    // The safe answer has the cursor, and Esc means it from either button.
    box.EscLeaves();
    box.Open();
    box.Select(no_button);
    AcceptResult r = box.Accept();
    yes = r.field == yes_button && r.key == key::kEnter;
  }
  forms.SetKeyCode(saved);
  return yes;
}

}  // namespace dz
