#include "services/forms/message_box.h"

#include "services/forms/form.h"
#include "services/text/fixed_text.h"

namespace dz {

void ShowMessageBox(Forms& forms, const MessageLines& lines) {
  // The fields show their variables; copies hold each line at its width.
  std::string one = Fit(lines.line1, kMessageLineWidth);
  std::string two = Fit(lines.line2, kMessageLineWidth);
  std::string three = Fit(lines.line3, kMessageLineWidth);
  if (forms.unattended()) {
    for (const std::string* line : {&one, &two, &three}) {
      if (!IsBlank(*line)) forms.PrintError(*line);
    }
    return;
  }
  KeyCode saved = forms.key_code();
  {
    auto colours = forms.UseDefaultColours();
    Form box(forms, Rect::Centred(9, 53), Frame::kBlock);
    box.Display(3, 5, "s45", one);
    box.Display(4, 5, "s45", two);
    box.Display(5, 5, "s45", three);
    int ok = box.Button(7, 24, "  &Ok  |");
    box.EscLeaves();
    box.Open();
    box.Select(ok);
    box.Accept();
  }
  forms.SetKeyCode(saved);
}

}  // namespace dz
