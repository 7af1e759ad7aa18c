// The forms service object, its colour styles and windows. The service owns
// the screen model and the backend; nothing here knows the terminal.

#include "services/forms/forms.h"

#include <unistd.h>

#include <utility>

#include "services/text/exit_codes.h"
#include "services/text/fixed_text.h"
#include "services/text/program_exit.h"
#include "services/text/stop_request.h"

namespace dz {

Palette Palette::Program() {
  Palette p;
  p[Style::kWindow] = MakeAttr(7, 1);
  p[Style::kFrame] = MakeAttr(11, 1);
  p[Style::kTitle] = MakeAttr(14, 1);
  p[Style::kPrompt] = MakeAttr(15, 1);
  p[Style::kHotKey] = MakeAttr(14, 1);
  p[Style::kEntry] = MakeAttr(0, 3);
  p[Style::kEntrySelected] = MakeAttr(15, 2);
  p[Style::kDisplay] = MakeAttr(15, 1);
  p[Style::kButton] = MakeAttr(0, 7);
  p[Style::kButtonSelected] = MakeAttr(15, 2);
  p[Style::kList] = MakeAttr(0, 3);
  p[Style::kListHighlight] = MakeAttr(15, 8);
  p[Style::kListSelected] = MakeAttr(15, 2);
  p[Style::kDisabled] = MakeAttr(8, 1);
  p[Style::kButtonHot] = MakeAttr(4, 7);
  p[Style::kButtonHotSelected] = MakeAttr(0, 2);
  return p;
}

Palette Palette::Default() {
  Palette p;
  p[Style::kWindow] = MakeAttr(0, 7);
  p[Style::kFrame] = MakeAttr(0, 7);
  p[Style::kTitle] = MakeAttr(1, 7);
  p[Style::kPrompt] = MakeAttr(0, 7);
  p[Style::kHotKey] = MakeAttr(4, 7);
  p[Style::kEntry] = MakeAttr(15, 0);
  p[Style::kDisplay] = MakeAttr(0, 7);
  p[Style::kButton] = MakeAttr(15, 8);
  p[Style::kList] = MakeAttr(0, 7);
  p[Style::kListHighlight] = MakeAttr(15, 8);
  p[Style::kDisabled] = MakeAttr(8, 7);
  p[Style::kButtonHot] = MakeAttr(14, 8);
  // Focus looks the same in every window, boxes included.
  const Palette program = Program();
  for (Style s : {Style::kEntrySelected, Style::kButtonSelected, Style::kListSelected,
                  Style::kButtonHotSelected})
    p[s] = program[s];
  return p;
}

Palette Palette::Monochrome() {
  Palette m;
  for (Attr& a : m.attr) a = kLightGreyOnBlack;
  for (Style s :
       {Style::kTitle, Style::kPrompt, Style::kHotKey, Style::kListHighlight, Style::kButtonHot})
    m[s] = MakeAttr(15, 0);
  for (Style s : {Style::kEntrySelected, Style::kButtonSelected, Style::kListSelected,
                  Style::kButtonHotSelected})
    m[s] = MakeAttr(0, 7);
  return m;
}

Forms::Forms(std::unique_ptr<Backend> backend)
    : backend_(std::move(backend)), monochrome_(backend_->monochrome()) {
  SetPalette(Palette::Program());
}

Forms::~Forms() = default;

std::unique_ptr<Forms> Forms::ForThisProcess() {
  if (isatty(STDIN_FILENO) && isatty(STDOUT_FILENO)) {
    if (auto terminal = MakeTerminalBackend()) return std::make_unique<Forms>(std::move(terminal));
  }
  return std::make_unique<Forms>(MakeHeadlessBackend());
}

void Forms::ScrollUp(int top, int left, int bottom, int right, int lines) {
  Rect r = (top | left | bottom | right) == 0 ? Rect::Full() : Rect{top, left, bottom, right};
  screen_.ScrollUp(r, lines, colour_);
}

void Forms::Clear(int top, int left, int bottom, int right) {
  Rect r = (top | left | bottom | right) == 0 ? Rect::Full() : Rect{top, left, bottom, right};
  screen_.Fill(r, ' ', colour_);
}

void Forms::Refresh() {
  backend_->Present(screen_);
  screen_.MarkClean();
}

void Forms::PrintLine(std::string_view line) {
  if (!headless()) return;
  std::string shown = log_.Shown(TrimRight(line));
  backend_->PrintLine(shown);
  log_.ToFile(shown);
}

void Forms::PrintError(std::string_view line) {
  std::string shown = log_.Shown(TrimRight(line));
  backend_->PrintError(shown);
  log_.ToFile(shown);
}

void Forms::LogLine(std::string_view line) {
  if (headless())
    PrintLine(line);
  else
    log_.ToFile(log_.Shown(TrimRight(line)));
}

void Forms::AddAlerts(KeyCode first, KeyCode last) {
  if (last < first) std::swap(first, last);
  if (last - first >= 500) last = first + 499;
  alerts_.emplace_back(first, last);
}

bool Forms::IsAlert(KeyCode k) const {
  for (const auto& [first, last] : alerts_) {
    if (k >= first && k <= last) return true;
  }
  return false;
}

bool Forms::KeyWaiting() { return !typeahead_.empty() || backend_->EventWaiting(); }

bool Forms::unattended() const { return headless() || StopFromOutside(); }

Event Forms::NextEvent() {
  // Told to stop from outside while a screen waits: no key will come, and
  // the screen's way out would be a guess.
  if (StopFromOutside()) EndProgram(kExitInterrupted);
  if (!typeahead_.empty()) {
    Event e = typeahead_.front();
    typeahead_.pop_front();
    return e;
  }
  Refresh();
  Event e = backend_->WaitEvent();
  if (StopFromOutside()) EndProgram(kExitInterrupted);
  return e;
}

KeyCode Forms::WaitKey() {
  screen_.SetCursor(screen_.cursor_row(), screen_.cursor_col(), false);
  for (;;) {
    Event e = NextEvent();
    if (e.key == key::kNone || e.key == key::kResize) continue;
    key_code_ = e.key;
    return e.key;
  }
}

Window::Window(Forms& forms, const Rect& area, Frame frame, Style background)
    : forms_(forms), area_(area), frame_(frame), saved_(forms.screen().Save(area)) {
  forms_.screen().Fill(area_, ' ', forms_.palette()[background]);
  DrawFrame();
}

Window::~Window() {
  forms_.screen().Restore(area_, saved_);
  try {
    forms_.Refresh();
  } catch (...) {
    // A backend that cannot show the screen any more has nothing to restore.
  }
}

void Window::Write(int row, int col, std::string_view text, Style style) {
  Write(row, col, text, forms_.palette()[style]);
}

void Window::Write(int row, int col, std::string_view text, Attr attr) {
  int screen_col = area_.left + col - 1;
  // Clipped to the window, so a long text never spills onto what lies beside it.
  int room = area_.right - screen_col + 1;
  if (room <= 0 || row < 1 || row > area_.rows()) return;
  if (static_cast<int>(text.size()) > room) text = text.substr(0, static_cast<std::size_t>(room));
  forms_.screen().Write(area_.top + row - 1, screen_col, text, attr);
}

void Window::DrawFrame() {
  if (frame_ != Frame::kBlock) return;
  Attr a = forms_.palette()[Style::kFrame];
  Screen& s = forms_.screen();
  int inner = area_.cols() - 2;
  s.Write(area_.top, area_.left, "\xDB" + Repeat(0xDF, inner) + "\xDB", a);
  for (int row = area_.top + 1; row < area_.bottom; ++row) {
    s.Set(row, area_.left, Cell{0xDB, a});
    s.Set(row, area_.right, Cell{0xDB, a});
  }
  s.Write(area_.bottom, area_.left, "\xDB" + Repeat(0xDC, inner) + "\xDB", a);
}

void ScriptedBackend::Type(std::string_view text) {
  for (char c : text) Push(static_cast<unsigned char>(c));
}

void ScriptedBackend::Present(const Screen& screen) {
  shown_ = screen;
  rows_ = screen.Rows();
}

Event ScriptedBackend::WaitEvent() {
  if (headless_) return Event{key::kEsc, 0, 0};
  seen_.push_back(rows_);
  seen_screens_.push_back(shown_);
  if (events_.empty()) throw ScriptExhausted();
  Event e = events_.front();
  events_.pop_front();
  return e;
}

}  // namespace dz
