// A screen layout: texts, prompts, entries with pictures, radio options, list
// fields, display-only fields and buttons, each field bound to a program
// variable by reference. Field numbers are 1-based in layout order (texts and
// prompts are not fields). Positions are rows and columns inside the form's
// area, from 1.
//
// Accept() runs one pass: the operator edits until a field is completed or an
// alert key is pressed; field() and key() then tell which and how.
//   - Entry fields: Ins switches between inserting and overwriting (the
//     cursor is an underline or a block); Ctrl+U and Ctrl+Y clear the field.
//   - Number fields are selected whole when the cursor comes to them: a
//     digit replaces the number, Backspace or Del clears it; Left, Right,
//     Home and End end the selection and move the cursor. A number the
//     bound variable cannot hold is never changed to fit: a box gives the
//     range and the cursor stays in the field.
//   - Entry and radio fields: Enter and Tab store the value, end the pass and
//     move the cursor to the next field; Esc and Shift+Tab store it, end the
//     pass and move to the previous field. Esc on the first field ends the
//     pass reporting that field and Esc, the cursor staying there.
//   - List fields: Enter ends the pass (cursor stays), a double click ends it
//     with key::kListSelect; Tab, Shift+Tab and Esc as for entries. Arrows,
//     PgUp, PgDn, Home and End move the highlight.
//   - Buttons: Enter, Space, a click or the hot letter (Alt+letter anywhere,
//     the plain letter when the cursor is on a button) press it: the pass
//     ends reporting the button and Enter. Tab and Shift+Tab only move; Esc
//     only moves back, except on the first field, where it ends the pass.
//   - A form made with EscLeaves() ends the pass on Esc from any field
//     (boxes and lists that Esc cancels).
//   - An alert key stores the value being typed, then ends the pass reporting
//     the field with the cursor; the cursor stays there.
//   - F1 (unless an alert key) opens the help window on the help topic in
//     force (Forms::HelpTopicScope).
// Display-only and disabled fields are skipped by the cursor.
#pragma once

#include <concepts>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "services/forms/forms.h"

namespace dz {

// How an entry stores text: kPadded keeps the picture's width (blank-padded
// fixed texts); kTrimmed drops trailing blanks (zero-terminated texts).
enum class TextStore { kPadded, kTrimmed };

struct RadioChoice {
  std::string label;  // "Yes"; may hold "&" before a hot letter
  int col = 0;        // column inside the form
};

struct AcceptResult {
  int field = 0;
  KeyCode key = key::kNone;
};

class Form {
 public:
  // `area` is where the form's window goes; Rect::Full() for full screens,
  // Rect::Centred(rows, cols) for boxes.
  Form(Forms& forms, const Rect& area, Frame frame = Frame::kBlock);
  ~Form();
  Form(const Form&) = delete;
  Form& operator=(const Form&) = delete;

  // ---- Layout (before Open). Field-making calls return the field number.
  void Text(int row, int col, std::string_view text, Style style = Style::kWindow);
  // A prompt; "&" marks its hot letter, which moves the cursor to the next field.
  void Prompt(int row, int col, std::string_view label);
  // Picture "sN": a text of N characters. "nN": a whole number in N columns.
  int Entry(int row, int col, std::string_view picture, std::string& value,
            TextStore store = TextStore::kPadded);
  template <std::integral T>
  int Entry(int row, int col, std::string_view picture, T& value) {
    return NumberEntry(
        row, col, picture, [&value] { return static_cast<std::int64_t>(value); },
        [&value](std::int64_t v) { value = static_cast<T>(v); },
        static_cast<std::int64_t>(std::numeric_limits<T>::min()),
        static_cast<std::int64_t>(std::numeric_limits<T>::max()));
  }
  // Shows `value` in the picture's width; never takes the cursor.
  int Display(int row, int col, std::string_view picture, const std::string& value);
  // One field of choices on `row`; the chosen label, cut to `cut` characters,
  // is stored in `value` (a value matching no label shows no choice).
  int Radio(int row, std::string& value, std::size_t cut, std::vector<RadioChoice> choices);
  // `rows` by `cols` at (row, col), one entry of `entries` per row (cut to cols).
  int List(int row, int col, int rows, int cols, const std::vector<std::string>& entries);
  // " &Ok |": the letter after "&" is the hot letter; the "&" is not shown.
  int Button(int row, int col, std::string_view label);

  // Esc ends the pass from every field, reporting that field and Esc.
  void EscLeaves() { esc_leaves_ = true; }
  // Called with the highlighted row (from 0) whenever a list's highlight
  // may have moved, while a pass runs too.
  void OnListMove(int field, std::function<void(int row)> watcher);
  // Typing on a list finds a row: `find` gets the text typed so far and the
  // highlighted row and gives the row to highlight, or -1 for none (the
  // letter is then dropped). Backspace takes the last letter back; any key
  // that moves the highlight starts a new search.
  void OnListFind(int field, std::function<int(std::string_view typed, int from)> find);
  // The text typed so far for a list's find ("" when none).
  const std::string& ListTyped() const { return typed_; }

  // ---- Opening and closing. Open saves what lies under the area, draws the
  // form, shows the bound variables and resets the key code to 0. Close (or
  // the destructor) restores what was under it.
  void Open();
  void Close();
  bool is_open() const { return window_ != nullptr; }

  // ---- The accept pass.
  AcceptResult Accept();
  // A pass over the keys already waiting only, for a screen that is busy
  // between them (a list still being filled): as Accept, but once no key is
  // waiting the pass ends, reporting the field with the cursor and key::kNone.
  AcceptResult AcceptWaiting();
  int field() const { return last_.field; }
  KeyCode key() const { return last_.key; }

  // ---- Field control.
  // The field (and, for a list, the row from 1; 0 keeps the row) for the next pass.
  void Select(int field, int row = 0);
  // The field the next pass starts on.
  int NextField() const { return current_; }
  // Shows the bound variables again; 0, 0 = every field.
  void Redraw(int first = 0, int last = 0);
  // Blanks the bound variables (texts blank, numbers 0); 0, 0 = every field.
  void Blank(int first = 0, int last = 0);
  // Disabled fields are shown dimmed and skipped; 0, 0 = every field.
  void Disable(int first = 0, int last = 0);
  void Enable(int first = 0, int last = 0);
  bool enabled(int field) const;
  // The highlighted row of a list (from 1; 0 when empty) and its row count.
  int ListRow(int field) const;
  int ListCount(int field) const;
  // Whether the last pass changed the value of the field it reported.
  bool Changed() const { return changed_; }
  // Stores every enabled entry's value, checking each picture, and marks the
  // form completed; Completed() says so until the next Select or Accept.
  void Complete();
  bool Completed() const { return completed_; }

  // The number of fields in the layout.
  int field_count() const { return static_cast<int>(fields_.size()); }
  const Rect& area() const { return area_; }
  Window* window() { return window_.get(); }

 private:
  struct Field;
  struct Decoration;

  int NumberEntry(int row, int col, std::string_view picture, std::function<std::int64_t()> get,
                  std::function<void(std::int64_t)> set, std::int64_t min, std::int64_t max);
  int AddField(std::unique_ptr<Field> f);
  void DrawAll();
  void DrawField(int n);
  void LoadField(int n);
  // False (and nothing stored) for a number out of its range.
  bool StoreField(int n);
  // StoreField, telling the operator when the number is out of range.
  bool Keep(int n);
  void NotifyList(Field& f);
  int FirstSelectable() const;
  int Neighbour(int n, int step) const;
  bool Selectable(int n) const;
  int FieldAt(int screen_row, int screen_col, int* list_row) const;
  int HotField(KeyCode k) const;
  void PlaceCursor();
  bool HandleEntryKey(Field& f, KeyCode k);
  bool HandleNumberKey(Field& f, KeyCode k);
  bool HandleListKey(Field& f, KeyCode k);
  bool HandleRadioKey(Field& f, KeyCode k);
  void Finish(int field, KeyCode k);
  // The accept pass: ending it, moving the cursor, and one handler per kind
  // of event, each giving the result when the event ends the pass.
  AcceptResult EndPass(int field, KeyCode k, int move_to);
  void MoveTo(int field);
  std::optional<AcceptResult> OnClick(const Event& e);
  bool TakesAsHotLetter(KeyCode k) const;
  std::optional<AcceptResult> OnHotLetter(KeyCode k);
  std::optional<AcceptResult> OnKey(KeyCode k);
  std::optional<AcceptResult> OnButtonKey(KeyCode k);

  Forms& forms_;
  Rect area_;
  Frame frame_;
  std::vector<std::unique_ptr<Field>> fields_;
  std::vector<Decoration> decorations_;
  std::unique_ptr<Window> window_;
  int current_ = 0;
  AcceptResult last_;
  // The value of the field with the cursor when the cursor came to it.
  std::string before_;
  bool changed_ = false;
  bool completed_ = false;
  bool waiting_only_ = false;
  // Focus is drawn while a pass runs, or once a field is selected for the
  // next one: a window opened over a form that is done with its pass (a box,
  // a picker, a question) then holds the only focus on the screen.
  bool focus_shown_ = false;
  bool esc_leaves_ = false;
  std::string typed_;
};

}  // namespace dz
