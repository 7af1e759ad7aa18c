// The forms service: one object per program owning the screen model, the
// backend, the key code in force, the alert keys, the type-ahead queue, the
// colour styles, the help file and the stop dialog. Screens are Forms (form.h)
// opened in Windows; both save what lies under them and restore it when they
// close, so screens nest.
//
// Headless (output not a terminal): the screen model is still kept, but
// nothing is shown and no key is waited for (every wait yields Esc). Screens
// that only inform print their texts with PrintLine; message boxes and stop
// dialogs print to stderr (PrintError) and go on.
#pragma once

#include <array>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "services/forms/backend.h"
#include "services/forms/keys.h"
#include "services/forms/log_output.h"
#include "services/forms/screen.h"

namespace dz {

// Colour styles: what an element is, mapped to a colour by the palette.
enum class Style {
  kWindow,             // window background and plain texts
  kFrame,              // the block frame
  kTitle,              // window titles
  kPrompt,             // prompts before fields
  kHotKey,             // the hot letter of a prompt or button
  kEntry,              // entry field, not selected
  kEntrySelected,      // entry field with the cursor
  kDisplay,            // display-only field
  kButton,             // button, not selected
  kButtonSelected,     // button with the cursor
  kList,               // list rows
  kListHighlight,      // highlighted list row (list not selected)
  kListSelected,       // highlighted row of the selected list
  kDisabled,           // a disabled field
  kButtonHot,          // the hot letter of a button, not selected
  kButtonHotSelected,  // the hot letter of the button with the cursor
  kCount
};

struct Palette {
  std::array<Attr, static_cast<int>(Style::kCount)> attr{};
  Attr operator[](Style s) const { return attr[static_cast<int>(s)]; }
  Attr& operator[](Style s) { return attr[static_cast<int>(s)]; }

  // The program's style, loaded at start-up.
  static Palette Program();
  // The service's default colours (message boxes use them).
  static Palette Default();
  // Every palette on a terminal without colours: the element with the cursor
  // alone in reverse video, titles, prompts and hot letters bold, everything
  // else plain, so focus never depends on a colour.
  static Palette Monochrome();
};

enum class Frame {
  kNone,
  kBlock,  // full blocks (219) at the sides, upper halves (223) on top, lower halves (220) below
};

class Forms {
 public:
  explicit Forms(std::unique_ptr<Backend> backend);
  ~Forms();
  Forms(const Forms&) = delete;
  Forms& operator=(const Forms&) = delete;

  // The terminal backend when stdin and stdout are terminals, headless
  // otherwise (also when curses cannot start: the reason goes to stderr).
  static std::unique_ptr<Forms> ForThisProcess();

  bool headless() const { return backend_->headless(); }
  // Headless, or stopped from outside (services/text/stop_request.h): no
  // question is asked; dialogs answer as they do headless.
  bool unattended() const;
  Backend& backend() { return *backend_; }
  Screen& screen() { return screen_; }

  // Direct output, in the current colour. Shown at the next Refresh, key
  // wait or accept pass.
  void SetColour(Attr attr) { colour_ = attr; }
  Attr colour() const { return colour_; }
  void Write(int row, int col, std::string_view text) { screen_.Write(row, col, text, colour_); }
  void Write(int row, int col, std::string_view text, Attr attr) {
    screen_.Write(row, col, text, attr);
  }
  // All zero: the whole screen. The freed rows / cleared cells take the current colour.
  void ScrollUp(int top, int left, int bottom, int right, int lines = 1);
  void Clear(int top = 0, int left = 0, int bottom = 0, int right = 0);
  void Refresh();

  // Headless only (the terminal ignores them): one line to standard output,
  // trailing blanks removed. For the progress log and the informing screens.
  void PrintLine(std::string_view line);
  // One line to standard error, trailing blanks removed (held back while the
  // terminal is in use and shown after it is restored).
  void PrintError(std::string_view line);
  // A line of the run's log: printed as PrintLine does when headless; on a
  // terminal, whose screen shows it, only the log file gets it.
  void LogLine(std::string_view line);
  // What the printed lines look like and the log file they also go to.
  LogOutput& log_output() { return log_; }

  // The key code in force: set by every accept pass and key wait, reset to 0
  // when a form opens; screens may set it to pass an action on.
  KeyCode key_code() const { return key_code_; }
  void SetKeyCode(KeyCode k) { key_code_ = k; }

  // Alert keys end an accept pass at once, reporting the field with the cursor.
  void ClearAlerts() { alerts_.clear(); }
  void AddAlert(KeyCode k) { AddAlerts(k, k); }
  // A range of codes, inclusive; at most 500 codes per call.
  void AddAlerts(KeyCode first, KeyCode last);
  bool IsAlert(KeyCode k) const;

  // Type-ahead.
  void PushKey(KeyCode k) { typeahead_.push_back(Event{k, 0, 0}); }
  bool KeyWaiting();
  // Waits for one key press outside any field (F1 is not taken for help
  // here); sets the key code. Headless: Esc at once.
  KeyCode WaitKey();

  // Help file, looked for in the current directory, then beside the program.
  void SetHelpFile(std::string name) { help_file_ = std::move(name); }
  const std::string& help_file() const { return help_file_; }
  // The help window: the section of the help file named `topic` (a line
  // "[topic]" begins it, the next such line ends it), or, with no topic,
  // the section of the topic in force. A file without sections is shown whole.
  void ShowHelp(const std::string& topic = {});
  // The topic F1 shows where a screen names none (see HelpTopicScope).
  const std::string& help_topic() const { return help_topic_; }

  // The help topic in force for the life of the object, then the one before.
  class HelpTopicScope {
   public:
    HelpTopicScope(Forms& forms, std::string topic)
        : forms_(forms), saved_(std::exchange(forms.help_topic_, std::move(topic))) {}
    ~HelpTopicScope() { forms_.help_topic_ = saved_; }
    HelpTopicScope(const HelpTopicScope&) = delete;
    HelpTopicScope& operator=(const HelpTopicScope&) = delete;

   private:
    Forms& forms_;
    std::string saved_;
  };

  // Shows `message` (lines separated by LF and/or CR; a line wider than the
  // dialog is wrapped at blanks) with the choices "Go on" and "End program".
  // Returns true for going on; ending calls dz::EndProgram(1), which throws
  // dz::ProgramExit. Unattended: the lines go to stderr and it returns true.
  bool StopDialog(std::string_view message);

  // Colour styles in force.
  const Palette& palette() const { return palette_; }
  void SetPalette(const Palette& p) { palette_ = monochrome_ ? Palette::Monochrome() : p; }
  // The default colours for the life of the returned object, then the
  // palette in force before.
  class PaletteScope {
   public:
    PaletteScope(Forms& forms, const Palette& p) : forms_(forms), saved_(forms.palette_) {
      forms_.SetPalette(p);
    }
    ~PaletteScope() { forms_.palette_ = saved_; }
    PaletteScope(const PaletteScope&) = delete;
    PaletteScope& operator=(const PaletteScope&) = delete;

   private:
    Forms& forms_;
    Palette saved_;
  };
  [[nodiscard]] PaletteScope UseDefaultColours() { return PaletteScope(*this, Palette::Default()); }

  // Events for forms: the type-ahead first, then the backend. Screens use
  // WaitKey; Form::Accept uses this. After a stop from outside it ends the
  // program with kExitInterrupted (dz::EndProgram) instead of waiting.
  Event NextEvent();

 private:
  std::unique_ptr<Backend> backend_;
  bool monochrome_ = false;
  Screen screen_;
  Attr colour_ = kLightGreyOnBlack;
  Palette palette_;
  KeyCode key_code_ = key::kNone;
  std::vector<std::pair<KeyCode, KeyCode>> alerts_;
  std::deque<Event> typeahead_;
  std::string help_file_;
  LogOutput log_;
  std::string help_topic_;
};

// A rectangle of the screen taken over until the object dies: what lay under
// it is saved on construction and put back (and shown) on destruction.
class Window {
 public:
  Window(Forms& forms, const Rect& area, Frame frame = Frame::kNone,
         Style background = Style::kWindow);
  ~Window();
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  const Rect& area() const { return area_; }
  // Text at a row and column inside the window (1-based from its corner).
  void Write(int row, int col, std::string_view text, Style style = Style::kWindow);
  void Write(int row, int col, std::string_view text, Attr attr);
  // Draws the frame again (after writing over it).
  void DrawFrame();

 private:
  Forms& forms_;
  Rect area_;
  Frame frame_;
  std::vector<Cell> saved_;
};

// Hides the cursor for the life of a window that takes no typing (the help
// window, the progress screen) and puts it back as it was, so the field the
// operator was in has it again at once. Declared after such a window, it
// restores the cursor before the window's closing redraw.
class CursorHidden {
 public:
  explicit CursorHidden(Screen& s)
      : screen_(s), row_(s.cursor_row()), col_(s.cursor_col()), visible_(s.cursor_visible()) {
    screen_.SetCursor(row_, col_, false);
  }
  ~CursorHidden() { screen_.SetCursor(row_, col_, visible_); }
  CursorHidden(const CursorHidden&) = delete;
  CursorHidden& operator=(const CursorHidden&) = delete;

 private:
  Screen& screen_;
  int row_;
  int col_;
  bool visible_;
};

// Text helpers for screens: `n` copies of a CP437 byte.
inline std::string Repeat(unsigned char ch, int n) {
  return std::string(n > 0 ? static_cast<std::size_t>(n) : 0, static_cast<char>(ch));
}

}  // namespace dz
