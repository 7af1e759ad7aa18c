// Layouts and the accept pass. A form keeps one edit buffer per field; the
// bound variable is read when a pass starts on a field or the field is
// redrawn, and written when the field is left, completed or an alert key ends
// the pass.

#include "services/forms/form.h"

#include <algorithm>
#include <cctype>
#include <stdexcept>
#include <utility>

#include "services/forms/message_box.h"
#include "services/text/fixed_text.h"

namespace dz {
namespace {

enum class Kind { kText, kNumber, kDisplay, kRadio, kList, kButton };

struct Picture {
  bool number = false;
  int width = 0;
};

// Reads a picture such as "s_12" or "N5": a kind letter in either case, at most one underscore,
// then a decimal width from 1 to kScreenCols. "s_12" is a text of width 12. Anything else throws,
// so a bad layout shows up when the field is added, not while the operator types.
Picture ParsePicture(std::string_view p) {
  Picture out;
  if (p.empty()) throw std::invalid_argument("empty picture");
  char kind = static_cast<char>(std::tolower(static_cast<unsigned char>(p[0])));
  if (kind != 's' && kind != 'n') throw std::invalid_argument("unknown picture " + std::string(p));
  out.number = kind == 'n';
  std::size_t i = 1;
  if (i < p.size() && p[i] == '_') ++i;
  int w = 0;
  for (; i < p.size() && std::isdigit(static_cast<unsigned char>(p[i])); ++i)
    w = w * 10 + (p[i] - '0');
  if (i != p.size() || w <= 0 || w > kScreenCols) {
    throw std::invalid_argument("bad picture " + std::string(p));
  }
  out.width = w;
  return out;
}

// A label without its "&", and the hot letter (upper case) or 0.
std::pair<std::string, char> SplitHot(std::string_view label, int* hot_index) {
  std::string plain;
  char hot = 0;
  *hot_index = -1;
  for (std::size_t i = 0; i < label.size(); ++i) {
    // The first "&" with a character after it marks the hot letter; later ones stay in the text. "
    // &Go on |" becomes " Go on |" with letter G at index 1, the index being taken before the
    // letter is appended.
    if (label[i] == '&' && i + 1 < label.size() && hot == 0) {
      hot = UpperAZ(label[i + 1]);
      *hot_index = static_cast<int>(plain.size());
      continue;
    }
    plain += label[i];
  }
  return {plain, hot};
}

bool IsNavigation(KeyCode k) {
  return k == key::kEnter || k == key::kTab || k == key::kEsc || k == key::kShiftTab ||
         k == key::kUp || k == key::kDown;
}

// Any key not named here counts as forward, so callers check IsNavigation first.
int Step(KeyCode k) { return (k == key::kEsc || k == key::kShiftTab || k == key::kUp) ? -1 : +1; }

}  // namespace

struct Form::Field {
  Kind kind = Kind::kText;
  int row = 0;
  int col = 0;
  int width = 0;
  bool enabled = true;
  // Text entry.
  std::string* text = nullptr;
  TextStore store = TextStore::kPadded;
  // Number entry.
  std::function<std::int64_t()> get;
  std::function<void(std::int64_t)> set;
  std::int64_t min = 0;
  std::int64_t max = 0;
  // Display.
  const std::string* shown = nullptr;
  // Radio.
  std::vector<RadioChoice> choices;  // labels without "&"
  std::vector<char> choice_hot;
  std::size_t cut = 0;
  // List.
  const std::vector<std::string>* entries = nullptr;
  int rows = 0;
  int top = 0;        // index of the first row shown
  int highlight = 0;  // index of the highlighted row
  // Button.
  std::string label;
  char hot = 0;
  int hot_index = -1;
  // Editing.
  std::string buffer;
  int cursor = 0;
  bool overwrite = false;
  // A number field's value is selected whole: the next digit replaces it.
  bool selected = false;
  std::function<void(int)> watcher;
  std::function<int(std::string_view, int)> find;

  int Count() const { return entries ? static_cast<int>(entries->size()) : 0; }

  // The chosen radio choice, -1 for none.
  int Chosen() const {
    // Both sides are brought to `cut` characters before comparing, so a variable holding the short
    // form matches the full label. The first match wins.
    for (std::size_t i = 0; i < choices.size(); ++i) {
      if (SameText(Fit(choices[i].label, cut), Fit(*text, cut))) return static_cast<int>(i);
    }
    return -1;
  }

  // A snapshot as text: taken when the cursor comes to a field and compared in EndPass to set
  // changed_. Lists are compared by highlighted row; buttons and displays give an empty string and
  // so never count as changed.
  std::string Value() const {
    switch (kind) {
      case Kind::kText:
      case Kind::kRadio:
        return *text;
      case Kind::kNumber:
        return std::to_string(get());
      case Kind::kList:
        return std::to_string(highlight);
      default:
        return {};
    }
  }
};

struct Form::Decoration {
  int row = 0;
  int col = 0;
  std::string text;
  Style style = Style::kWindow;
  bool prompt = false;
  char hot = 0;
  int hot_index = -1;
  int target = 0;  // the field a prompt's hot letter selects
};

Form::Form(Forms& forms, const Rect& area, Frame frame)
    : forms_(forms), area_(area), frame_(frame) {}

// Defined here because Field is a complete type only in this file, which deleting the fields
// requires.
Form::~Form() = default;

void Form::Text(int row, int col, std::string_view text, Style style) {
  Decoration d;
  d.row = row;
  d.col = col;
  d.text = std::string(text);
  d.style = style;
  decorations_.push_back(std::move(d));
}

void Form::Prompt(int row, int col, std::string_view label) {
  Decoration d;
  d.row = row;
  d.col = col;
  d.prompt = true;
  d.style = Style::kPrompt;
  auto [plain, hot] = SplitHot(label, &d.hot_index);
  d.text = plain;
  d.hot = hot;
  // Points at the field that will be added next, so a prompt has to be laid out just before its
  // field. With three fields present the target is 4.
  d.target = field_count() + 1;
  decorations_.push_back(std::move(d));
}

int Form::AddField(std::unique_ptr<Field> f) {
  fields_.push_back(std::move(f));
  // A field added to an open form is loaded and drawn at once; for a closed form, Open does this
  // for all fields.
  if (is_open()) {
    LoadField(field_count());
    DrawField(field_count());
  }
  return field_count();
}

int Form::Entry(int row, int col, std::string_view picture, std::string& value, TextStore store) {
  Picture p = ParsePicture(picture);
  // The kind is checked before the field is built, so a mismatch throws and leaves the form
  // unchanged.
  if (p.number) throw std::invalid_argument("number picture bound to a text");
  auto f = std::make_unique<Field>();
  f->kind = Kind::kText;
  f->row = row;
  f->col = col;
  f->width = p.width;
  f->text = &value;
  f->store = store;
  return AddField(std::move(f));
}

// The value is reached through `get` and `set` instead of a pointer. `set` receives numbers
// already clamped to the range, and `get` is called again afterwards to show what was kept.
int Form::NumberEntry(int row, int col, std::string_view picture, std::function<std::int64_t()> get,
                      std::function<void(std::int64_t)> set, std::int64_t min, std::int64_t max) {
  Picture p = ParsePicture(picture);
  if (!p.number) throw std::invalid_argument("text picture bound to a number");
  auto f = std::make_unique<Field>();
  f->kind = Kind::kNumber;
  f->row = row;
  f->col = col;
  f->width = p.width;
  f->get = std::move(get);
  f->set = std::move(set);
  f->min = min;
  f->max = max;
  return AddField(std::move(f));
}

// Either picture letter will do, since just the width is used. The variable is read anew at each
// drawing and never written, and the cursor cannot stop here.
int Form::Display(int row, int col, std::string_view picture, const std::string& value) {
  Picture p = ParsePicture(picture);
  auto f = std::make_unique<Field>();
  f->kind = Kind::kDisplay;
  f->row = row;
  f->col = col;
  f->width = p.width;
  f->shown = &value;
  return AddField(std::move(f));
}

int Form::Radio(int row, std::string& value, std::size_t cut, std::vector<RadioChoice> choices) {
  auto f = std::make_unique<Field>();
  f->kind = Kind::kRadio;
  f->row = row;
  f->col = choices.empty() ? 1 : choices.front().col;
  f->text = &value;
  f->cut = cut;
  for (auto& c : choices) {
    int unused;
    auto [plain, hot] = SplitHot(c.label, &unused);
    f->choices.push_back(RadioChoice{plain, c.col});
    // Without a marked letter the first character of the label serves; an empty label gets 0.
    f->choice_hot.push_back(hot != 0 ? hot : (plain.empty() ? 0 : UpperAZ(plain[0])));
  }
  return AddField(std::move(f));
}

// The entries are not copied. The vector may grow or shrink between passes, because LoadField
// brings the highlight back into range.
int Form::List(int row, int col, int rows, int cols, const std::vector<std::string>& entries) {
  auto f = std::make_unique<Field>();
  f->kind = Kind::kList;
  f->row = row;
  f->col = col;
  f->rows = rows;
  f->width = cols;
  f->entries = &entries;
  return AddField(std::move(f));
}

int Form::Button(int row, int col, std::string_view label) {
  auto f = std::make_unique<Field>();
  f->kind = Kind::kButton;
  f->row = row;
  f->col = col;
  auto [plain, hot] = SplitHot(label, &f->hot_index);
  f->label = plain;
  f->hot = hot;
  // Measured without the "&", since this width is also the area that answers to a click.
  f->width = static_cast<int>(plain.size());
  return AddField(std::move(f));
}

void Form::Open() {
  if (is_open()) return;
  window_ = std::make_unique<Window>(forms_, area_, frame_);
  // Clears the key left by an earlier screen. A caller that still needs that key saves it before
  // opening, as the stop dialog does.
  forms_.SetKeyCode(key::kNone);
  for (int n = 1; n <= field_count(); ++n) LoadField(n);
  // A field chosen by Select before opening, or left current by an earlier use of the form, is
  // kept as long as the cursor can stop on it.
  if (current_ == 0 || !Selectable(current_)) current_ = FirstSelectable();
  DrawAll();
}

// Fields, decorations and the current field stay, so the form can be opened again.
void Form::Close() {
  window_.reset();
  forms_.screen().SetCursor(1, 1, false);
}

bool Form::Selectable(int n) const {
  if (n < 1 || n > field_count()) return false;
  const Field& f = *fields_[n - 1];
  return f.enabled && f.kind != Kind::kDisplay;
}

int Form::FirstSelectable() const {
  for (int n = 1; n <= field_count(); ++n) {
    if (Selectable(n)) return n;
  }
  return 0;
}

// Walks round the form in steps of +1 or -1, wrapping at both ends and skipping disabled and
// display fields: with three usable fields, +1 from 3 gives 1. When no other field is selectable
// the result is `n` itself, and 0 when the form has no fields.
int Form::Neighbour(int n, int step) const {
  int count = field_count();
  if (count == 0) return 0;
  int m = n;
  for (int i = 0; i < count; ++i) {
    m += step;
    if (m < 1) m = count;
    if (m > count) m = 1;
    if (Selectable(m)) return m;
  }
  return n;
}

bool Form::enabled(int field) const {
  return field >= 1 && field <= field_count() && fields_[field - 1]->enabled;
}

void Form::LoadField(int n) {
  if (n < 1 || n > field_count()) return;
  Field& f = *fields_[n - 1];
  switch (f.kind) {
    case Kind::kText:
      f.buffer = std::string(TrimRight(std::string_view(*f.text).substr(
          0, std::min(f.text->size(), static_cast<std::size_t>(f.width)))));
      f.cursor = static_cast<int>(f.buffer.size());
      break;
    case Kind::kNumber:
      f.buffer = std::to_string(f.get());
      f.cursor = static_cast<int>(f.buffer.size());
      f.selected = true;
      break;
    case Kind::kList: {
      int count = f.Count();
      f.highlight = std::clamp(f.highlight, 0, std::max(0, count - 1));
      f.top = std::clamp(f.top, 0, std::max(0, count - 1));
      break;
    }
    default:
      break;
  }
}

bool Form::StoreField(int n) {
  if (n < 1 || n > field_count()) return true;
  Field& f = *fields_[n - 1];
  if (!f.enabled) return true;
  switch (f.kind) {
    case Kind::kText:
      *f.text = f.store == TextStore::kPadded ? Fit(f.buffer, static_cast<std::size_t>(f.width))
                                              : std::string(TrimRight(f.buffer));
      break;
    case Kind::kNumber: {
      const std::int64_t v = TextToNumber(f.buffer);
      if (v < f.min || v > f.max) return false;
      f.set(v);
      f.buffer = std::to_string(f.get());
      f.cursor = static_cast<int>(f.buffer.size());
      break;
    }
    default:
      break;
  }
  return true;
}

bool Form::Keep(int n) {
  if (StoreField(n)) return true;
  const Field& f = *fields_[n - 1];
  ShowMessageBox(forms_, {"The number must be from " + std::to_string(f.min) + " to " +
                              std::to_string(f.max) + ".",
                          "", ""});
  fields_[n - 1]->selected = true;
  DrawAll();
  return false;
}

void Form::OnListMove(int field, std::function<void(int row)> watcher) {
  if (field >= 1 && field <= field_count()) fields_[field - 1]->watcher = std::move(watcher);
}

void Form::OnListFind(int field, std::function<int(std::string_view, int)> find) {
  if (field >= 1 && field <= field_count()) fields_[field - 1]->find = std::move(find);
}

void Form::NotifyList(Field& f) {
  if (f.kind == Kind::kList && f.watcher) f.watcher(f.Count() == 0 ? -1 : f.highlight);
}

void Form::DrawAll() {
  if (!is_open()) return;
  const Palette& pal = forms_.palette();
  // Decorations go first, so where one overlaps a field the field stays visible.
  for (const Decoration& d : decorations_) {
    window_->Write(d.row, d.col, d.text, pal[d.style]);
    if (d.hot_index >= 0) {
      window_->Write(d.row, d.col + d.hot_index, d.text.substr(d.hot_index, 1), Style::kHotKey);
    }
  }
  for (int n = 1; n <= field_count(); ++n) DrawField(n);
  PlaceCursor();
}

void Form::DrawField(int n) {
  if (!is_open() || n < 1 || n > field_count()) return;
  Field& f = *fields_[n - 1];
  const Palette& pal = forms_.palette();
  bool here = n == current_ && f.enabled && focus_shown_;
  auto style = [&](Style normal, Style selected) {
    return !f.enabled ? pal[Style::kDisabled] : pal[here ? selected : normal];
  };
  switch (f.kind) {
    case Kind::kText:
      window_->Write(f.row, f.col, Fit(f.buffer, static_cast<std::size_t>(f.width)),
                     style(Style::kEntry, Style::kEntrySelected));
      break;
    case Kind::kNumber: {
      std::string shown = f.buffer.size() >= static_cast<std::size_t>(f.width)
                              ? f.buffer.substr(f.buffer.size() - f.width)
                              : std::string(f.width - f.buffer.size(), ' ') + f.buffer;
      const Attr a = style(Style::kEntry, Style::kEntrySelected);
      window_->Write(f.row, f.col, shown, a);
      if (here && f.selected && !f.buffer.empty()) {
        // The selection in the colours of the field turned round.
        window_->Write(
            f.row, f.col + f.width - static_cast<int>(shown.size() - shown.find_first_not_of(' ')),
            TrimLeft(shown), static_cast<Attr>(((a & 0x0F) << 4) | ((a & 0xF0) >> 4)));
      }
      break;
    }
    case Kind::kDisplay:
      window_->Write(f.row, f.col, Fit(*f.shown, static_cast<std::size_t>(f.width)),
                     f.enabled ? pal[Style::kDisplay] : pal[Style::kDisabled]);
      break;
    case Kind::kRadio: {
      int chosen = f.Chosen();
      for (std::size_t i = 0; i < f.choices.size(); ++i) {
        bool on = static_cast<int>(i) == chosen;
        const RadioChoice& c = f.choices[i];
        // The mark goes just before the label, so the label keeps its column.
        window_->Write(f.row, c.col - 1, on ? "\x07" : " ", style(Style::kPrompt, Style::kPrompt));
        window_->Write(f.row, c.col, c.label,
                       on ? style(Style::kEntry, Style::kEntrySelected)
                          : style(Style::kWindow, Style::kWindow));
      }
      break;
    }
    case Kind::kList: {
      int count = f.Count();
      if (f.highlight < f.top) f.top = f.highlight;
      if (f.highlight >= f.top + f.rows) f.top = f.highlight - f.rows + 1;
      for (int r = 0; r < f.rows; ++r) {
        int i = f.top + r;
        std::string text = i < count ? (*f.entries)[i] : std::string();
        Attr a = !f.enabled ? pal[Style::kDisabled]
                 : i == f.highlight && i < count
                     ? pal[here ? Style::kListSelected : Style::kListHighlight]
                     : pal[Style::kList];
        window_->Write(f.row + r, f.col, Fit(text, static_cast<std::size_t>(f.width)), a);
      }
      break;
    }
    case Kind::kButton: {
      Attr a = style(Style::kButton, Style::kButtonSelected);
      window_->Write(f.row, f.col, f.label, a);
      if (f.hot_index >= 0 && f.enabled) {
        window_->Write(f.row, f.col + f.hot_index, f.label.substr(f.hot_index, 1),
                       pal[here ? Style::kButtonHotSelected : Style::kButtonHot]);
      }
      break;
    }
  }
}

void Form::PlaceCursor() {
  Screen& s = forms_.screen();
  if (!is_open() || !Selectable(current_)) {
    s.SetCursor(1, 1, false);
    return;
  }
  const Field& f = *fields_[current_ - 1];
  int row = area_.top + f.row - 1;
  int col = area_.left + f.col - 1;
  s.SetCursorOverwrite(f.kind == Kind::kText && f.overwrite);
  switch (f.kind) {
    case Kind::kText:
      s.SetCursor(row, col + std::min(f.cursor, f.width - 1), true);
      break;
    case Kind::kNumber: {
      // The number stands right-aligned; the cursor goes where typing goes.
      const int size =
          static_cast<int>(std::min(f.buffer.size(), static_cast<std::size_t>(f.width)));
      const int at = f.selected || f.buffer.empty()
                         ? f.width - 1
                         : std::min(f.width - size + f.cursor, f.width - 1);
      s.SetCursor(row, col + at, true);
      break;
    }
    case Kind::kButton:
      // On the hot letter, as dialog boxes do, so the focus is never a colour alone.
      s.SetCursor(row, col + std::max(0, f.hot_index), true);
      break;
    case Kind::kRadio: {
      const int chosen = f.Chosen();
      s.SetCursor(row, area_.left + (chosen >= 0 ? f.choices[chosen].col : f.col) - 1, true);
      break;
    }
    case Kind::kList:
      s.SetCursor(row + std::max(0, f.highlight - f.top), col, true);
      break;
    default:
      s.SetCursor(row, col, false);
      break;
  }
}

void Form::Select(int field, int row) {
  completed_ = false;
  if (field >= 1 && field <= field_count()) {
    focus_shown_ = true;
    int old = current_;
    current_ = field;
    Field& f = *fields_[field - 1];
    if (f.kind == Kind::kList && row > 0) {
      f.highlight = std::clamp(row - 1, 0, std::max(0, f.Count() - 1));
      typed_.clear();
      NotifyList(f);
    }
    DrawField(old);
    DrawField(field);
    PlaceCursor();
  }
}

namespace {
// Turns the optional range of the calls below into field numbers. Two zeros mean all fields, and a
// last below the first means that one field: (3, 0) gives 3 to 3. With five fields (4, 9) becomes
// 4 to 5. A first beyond the count gives an empty range, so the loops do nothing.
std::pair<int, int> Span(int first, int last, int count) {
  if (first == 0 && last == 0) return {1, count};
  if (last < first) last = first;
  return {std::max(first, 1), std::min(last, count)};
}
}  // namespace

// For use after the program has changed bound variables: it rereads them, so typing not yet stored
// in these fields is lost.
void Form::Redraw(int first, int last) {
  auto [a, b] = Span(first, last, field_count());
  for (int n = a; n <= b; ++n) {
    LoadField(n);
    DrawField(n);
  }
  if (first == 0 && last == 0) DrawAll();
  PlaceCursor();
}

// Empties the variables themselves, disabled fields included. Lists, displays and buttons keep
// their contents.
void Form::Blank(int first, int last) {
  auto [a, b] = Span(first, last, field_count());
  for (int n = a; n <= b; ++n) {
    Field& f = *fields_[n - 1];
    switch (f.kind) {
      case Kind::kText:
        *f.text = f.store == TextStore::kPadded ? Fit("", static_cast<std::size_t>(f.width)) : "";
        break;
      case Kind::kRadio:
        *f.text = Fit("", f.cut);
        break;
      case Kind::kNumber:
        // Zero is clamped too, so a field with the range 1 to 99 is reset to 1.
        f.set(std::clamp<std::int64_t>(0, f.min, f.max));
        break;
      default:
        break;
    }
    LoadField(n);
    DrawField(n);
  }
}

// The current field number does not move even when that field is disabled: PlaceCursor hides the
// cursor, and the next pass picks another field.
void Form::Disable(int first, int last) {
  auto [a, b] = Span(first, last, field_count());
  for (int n = a; n <= b; ++n) {
    fields_[n - 1]->enabled = false;
    DrawField(n);
  }
  PlaceCursor();
}

void Form::Enable(int first, int last) {
  auto [a, b] = Span(first, last, field_count());
  for (int n = a; n <= b; ++n) {
    fields_[n - 1]->enabled = true;
    DrawField(n);
  }
  PlaceCursor();
}

// The highlighted row counted from 1, or 0 for an empty list or a field that is no list. It is
// clamped again because the caller's vector may have shrunk since the last load.
int Form::ListRow(int field) const {
  if (field < 1 || field > field_count()) return 0;
  const Field& f = *fields_[field - 1];
  if (f.kind != Kind::kList || f.Count() == 0) return 0;
  return std::clamp(f.highlight, 0, f.Count() - 1) + 1;
}

int Form::ListCount(int field) const {
  if (field < 1 || field > field_count()) return 0;
  return fields_[field - 1]->Count();
}

void Form::Complete() {
  if (!Keep(current_)) {
    Select(current_);
    return;
  }
  for (int n = 1; n <= field_count(); ++n) {
    if (fields_[n - 1]->kind == Kind::kNumber && fields_[n - 1]->enabled) {
      if (n != current_) LoadField(n);
      if (!Keep(n)) {
        Select(n);
        return;
      }
    }
  }
  completed_ = true;
}

// Finds the field under a screen position, 0 for none. What `list_row` receives depends on the
// kind: an entry index for a list, a choice index for a radio, otherwise the offset within the
// field. If fields overlap, the one added first wins.
int Form::FieldAt(int screen_row, int screen_col, int* list_row) const {
  int row = screen_row - area_.top + 1;
  int col = screen_col - area_.left + 1;
  for (int n = 1; n <= field_count(); ++n) {
    const Field& f = *fields_[n - 1];
    if (f.kind == Kind::kList) {
      // The whole box answers, also below the last entry, so callers must check the index against
      // the count.
      if (row >= f.row && row < f.row + f.rows && col >= f.col && col < f.col + f.width) {
        *list_row = f.top + (row - f.row);
        return n;
      }
    } else if (f.kind == Kind::kRadio) {
      if (row != f.row) continue;
      for (std::size_t i = 0; i < f.choices.size(); ++i) {
        // The mark's column counts as part of the choice: a four-letter label at column 10 answers
        // from 9 to 13.
        int c0 = f.choices[i].col - 1;
        int c1 = f.choices[i].col + static_cast<int>(f.choices[i].label.size()) - 1;
        if (col >= c0 && col <= c1) {
          *list_row = static_cast<int>(i);
          return n;
        }
      }
    } else if (row == f.row && col >= f.col && col < f.col + f.width) {
      *list_row = col - f.col;
      return n;
    }
  }
  return 0;
}

// Accepts a plain or an Alt letter in either case. Buttons are searched before prompts, so a
// button wins a shared letter, and targets that cannot be selected are passed over. Letters of
// radio choices are handled in HandleRadioKey.
int Form::HotField(KeyCode k) const {
  char letter = 0;
  if (k >= key::Alt(0) && k < key::Alt(0) + 256)
    letter = UpperAZ(static_cast<char>(k - key::Alt(0)));
  if (key::IsChar(k)) letter = UpperAZ(static_cast<char>(k));
  if (letter == 0) return 0;
  for (int n = 1; n <= field_count(); ++n) {
    const Field& f = *fields_[n - 1];
    if (f.kind == Kind::kButton && f.hot == letter && Selectable(n)) return n;
  }
  for (const Decoration& d : decorations_) {
    if (d.prompt && d.hot == letter && Selectable(d.target)) return d.target;
  }
  return 0;
}

bool Form::HandleEntryKey(Field& f, KeyCode k) {
  int size = static_cast<int>(f.buffer.size());
  f.cursor = std::clamp(f.cursor, 0, size);
  if (f.kind == Kind::kNumber) return HandleNumberKey(f, k);
  if (key::IsChar(k)) {
    char c = static_cast<char>(k);
    if (f.overwrite && f.cursor < size) {
      f.buffer[f.cursor++] = c;
    } else if (size < f.width) {
      f.buffer.insert(f.buffer.begin() + f.cursor, c);
      ++f.cursor;
    }
    return true;
  }
  switch (k) {
    case key::kBackspace:
      if (f.cursor > 0) f.buffer.erase(f.buffer.begin() + (--f.cursor));
      return true;
    case key::kDel:
      if (f.cursor < size) f.buffer.erase(f.buffer.begin() + f.cursor);
      return true;
    case key::kLeft:
      if (f.cursor > 0) --f.cursor;
      return true;
    case key::kRight:
      if (f.cursor < size) ++f.cursor;
      return true;
    case key::kHome:
      f.cursor = 0;
      return true;
    case key::kEnd:
      f.cursor = size;
      return true;
    case key::kIns:
      f.overwrite = !f.overwrite;
      return true;
    case key::Ctrl('U'):
    case key::Ctrl('Y'):
      // Line editors' "clear the line".
      f.buffer.clear();
      f.cursor = 0;
      return true;
    default:
      return false;
  }
}

bool Form::HandleNumberKey(Field& f, KeyCode k) {
  int size = static_cast<int>(f.buffer.size());
  f.cursor = std::clamp(f.cursor, 0, size);
  const bool was_selected = f.selected;
  if (key::IsChar(k)) {
    const char c = static_cast<char>(k);
    const bool digit = c >= '0' && c <= '9';
    if (!digit && c != '-') return true;
    if (was_selected) {
      f.buffer.clear();
      f.cursor = size = 0;
      f.selected = false;
    }
    if (c == '-' && (f.min >= 0 || f.cursor != 0 || f.buffer.find('-') != std::string::npos))
      return true;
    if (size >= f.width) return true;
    f.buffer.insert(f.buffer.begin() + f.cursor, c);
    ++f.cursor;
    return true;
  }
  switch (k) {
    case key::kBackspace:
    case key::kDel:
    case key::Ctrl('U'):
    case key::Ctrl('Y'):
      f.selected = false;
      if (was_selected || k == key::Ctrl('U') || k == key::Ctrl('Y')) {
        f.buffer.clear();
        f.cursor = 0;
      } else if (k == key::kBackspace && f.cursor > 0) {
        f.buffer.erase(f.buffer.begin() + (--f.cursor));
      } else if (k == key::kDel && f.cursor < size) {
        f.buffer.erase(f.buffer.begin() + f.cursor);
      }
      return true;
    case key::kLeft:
      f.selected = false;
      if (f.cursor > 0) --f.cursor;
      return true;
    case key::kRight:
      f.selected = false;
      if (f.cursor < size) ++f.cursor;
      return true;
    case key::kHome:
      f.selected = false;
      f.cursor = 0;
      return true;
    case key::kEnd:
      f.selected = false;
      f.cursor = size;
      return true;
    default:
      return false;
  }
}

// Writes the choice to the variable at once, so it holds even before the field is left. Left and
// Right wrap: of three choices, Right on the last gives the first. With none chosen, Left takes
// the last and Right or blank the first.
bool Form::HandleRadioKey(Field& f, KeyCode k) {
  int count = static_cast<int>(f.choices.size());
  if (count == 0) return false;
  int chosen = f.Chosen();
  int next = chosen;
  if (k == key::kLeft)
    next = chosen <= 0 ? count - 1 : chosen - 1;
  else if (k == key::kRight || k == ' ')
    next = chosen < 0 || chosen >= count - 1 ? 0 : chosen + 1;
  else if (key::IsChar(k)) {
    char letter = UpperAZ(static_cast<char>(k));
    for (int i = 0; i < count; ++i) {
      // The search runs to the end, so of two choices with the same letter the later is taken.
      if (f.choice_hot[i] == letter) next = i;
    }
    if (next == chosen) return false;
  } else {
    return false;
  }
  if (next >= 0) *f.text = Fit(std::string_view(f.choices[next].label).substr(0, f.cut), f.cut);
  return true;
}

bool Form::HandleListKey(Field& f, KeyCode k) {
  int count = f.Count();
  int h = f.highlight;
  if (f.find && (key::IsChar(k) || (k == key::kBackspace && !typed_.empty()))) {
    std::string typed = typed_;
    if (k == key::kBackspace) {
      typed.pop_back();
    } else {
      typed += static_cast<char>(k);
    }
    const int found = typed.empty() ? f.highlight : f.find(typed, f.highlight);
    if (found >= 0) {
      typed_ = typed;
      f.highlight = std::clamp(found, 0, std::max(0, count - 1));
    }
    NotifyList(f);
    return true;
  }
  typed_.clear();
  switch (k) {
    case key::kUp:
      h -= 1;
      break;
    case key::kDown:
      h += 1;
      break;
    case key::kPgUp:
      h -= f.rows;
      break;
    case key::kPgDn:
      h += f.rows;
      break;
    case key::kHome:
      h = 0;
      break;
    case key::kEnd:
      h = count - 1;
      break;
    default:
      return false;
  }
  f.highlight = std::clamp(h, 0, std::max(0, count - 1));
  NotifyList(f);
  return true;
}

void Form::Finish(int field, KeyCode k) {
  last_ = AcceptResult{field, k};
  forms_.SetKeyCode(k);
}

AcceptResult Form::EndPass(int field, KeyCode k, int move_to) {
  focus_shown_ = false;
  (void)StoreField(field);  // the caller kept it already
  changed_ = field >= 1 && fields_[field - 1]->Value() != before_;
  Finish(field, k);
  int old = current_;
  current_ = move_to;
  if (current_ != old) LoadField(current_);
  DrawField(old);
  DrawField(current_);
  PlaceCursor();
  forms_.Refresh();
  return last_;
}

void Form::MoveTo(int field) {
  int old = current_;
  current_ = field;
  LoadField(current_);
  before_ = current_ > 0 ? fields_[current_ - 1]->Value() : std::string();
  DrawField(old);
  DrawField(current_);
  PlaceCursor();
}

std::optional<AcceptResult> Form::OnClick(const Event& e) {
  int where = 0;
  int target = FieldAt(e.row, e.col, &where);
  if (target == 0 || !Selectable(target)) return std::nullopt;
  Field& t = *fields_[target - 1];
  if (target != current_) {
    if (!Keep(current_)) return std::nullopt;
    MoveTo(target);
  }
  switch (t.kind) {
    case Kind::kButton:
      return EndPass(target, key::kEnter, target);
    case Kind::kList:
      if (where < t.Count()) t.highlight = where;
      typed_.clear();
      NotifyList(t);
      DrawField(target);
      if (e.key == key::kMouseDoubleClick && where < t.Count()) {
        return EndPass(target, key::kListSelect, target);
      }
      break;
    case Kind::kRadio:
      *t.text = Fit(std::string_view(t.choices[where].label).substr(0, t.cut), t.cut);
      DrawField(target);
      break;
    case Kind::kText:
      t.cursor = std::min(where, static_cast<int>(t.buffer.size()));
      PlaceCursor();
      break;
    default:
      break;
  }
  return std::nullopt;
}

// Reads the current field, so one must exist; Accept ends the pass earlier when there is none.
bool Form::TakesAsHotLetter(KeyCode k) const {
  bool is_alt = k >= key::Alt(0) && k < key::Alt(0) + 256;
  // A plain letter is a hot letter only where it cannot mean anything else.
  bool on_button = fields_[current_ - 1]->kind == Kind::kButton && key::IsChar(k) && k != ' ';
  return is_alt || on_button;
}

std::optional<AcceptResult> Form::OnHotLetter(KeyCode k) {
  int target = HotField(k);
  if (target == 0) return std::nullopt;
  if (!Keep(current_)) return std::nullopt;  // MoveTo reads the field again
  MoveTo(target);
  if (fields_[target - 1]->kind == Kind::kButton) return EndPass(target, key::kEnter, target);
  return std::nullopt;
}

std::optional<AcceptResult> Form::OnKey(KeyCode k) {
  Field& f = *fields_[current_ - 1];
  switch (f.kind) {
    case Kind::kText:
    case Kind::kNumber:
      if (HandleEntryKey(f, k)) {
        DrawField(current_);
        PlaceCursor();
        return std::nullopt;
      }
      break;
    case Kind::kRadio:
      if (HandleRadioKey(f, k)) {
        DrawField(current_);
        return std::nullopt;
      }
      break;
    case Kind::kList:
      if (k == key::kEnter) return EndPass(current_, k, current_);
      if (HandleListKey(f, k)) {
        DrawField(current_);
        return std::nullopt;
      }
      break;
    case Kind::kButton:
      return OnButtonKey(k);
    default:
      break;
  }
  if (IsNavigation(k)) {
    // Esc that cancels the window stores nothing the caller would keep.
    const bool cancels = k == key::kEsc && esc_leaves_;
    if (!cancels && !Keep(current_)) return std::nullopt;
    int to = Neighbour(current_, Step(k));
    // Esc stops at the first field: that is how the operator leaves a screen.
    if (k == key::kEsc && (current_ == FirstSelectable() || esc_leaves_)) to = current_;
    return EndPass(current_, k, to);
  }
  return std::nullopt;
}

std::optional<AcceptResult> Form::OnButtonKey(KeyCode k) {
  if (k == key::kEnter || k == ' ') return EndPass(current_, key::kEnter, current_);
  if (k == key::kEsc && esc_leaves_) return EndPass(current_, k, current_);
  if (k == key::kTab || k == key::kRight || k == key::kDown) {
    MoveTo(Neighbour(current_, +1));
  } else if (k == key::kShiftTab || k == key::kLeft || k == key::kUp) {
    MoveTo(Neighbour(current_, -1));
  } else if (k == key::kEsc) {
    if (current_ == FirstSelectable()) return EndPass(current_, k, current_);
    MoveTo(Neighbour(current_, -1));
  }
  return std::nullopt;
}

AcceptResult Form::Accept() {
  if (!is_open()) Open();
  completed_ = false;
  changed_ = false;
  if (!Selectable(current_)) current_ = FirstSelectable();
  for (int n = 1; n <= field_count(); ++n) LoadField(n);
  // The value of the field with the cursor as it was when the cursor came to it.
  before_ = current_ > 0 ? fields_[current_ - 1]->Value() : std::string();
  focus_shown_ = true;
  DrawAll();

  for (;;) {
    if (waiting_only_ && !forms_.KeyWaiting()) return EndPass(current_, key::kNone, current_);
    Event e = forms_.NextEvent();
    KeyCode k = e.key;
    if (k == key::kNone || k == key::kResize) continue;
    if (forms_.IsAlert(k)) {
      if (!Keep(current_)) continue;
      return EndPass(current_, k, current_);
    }
    if (current_ == 0) return EndPass(0, k, 0);  // nothing to select: any key ends the pass
    if (k == key::kF1) {
      forms_.ShowHelp();
      continue;
    }
    std::optional<AcceptResult> ended;
    if (k == key::kMouseClick || k == key::kMouseDoubleClick) {
      ended = OnClick(e);
    } else if (TakesAsHotLetter(k)) {
      ended = OnHotLetter(k);
    } else {
      ended = OnKey(k);
    }
    if (ended) return *ended;
  }
}

AcceptResult Form::AcceptWaiting() {
  waiting_only_ = true;
  // The destructor clears the flag on every way out, also when waiting for an event throws;
  // otherwise later calls of Accept would stop waiting for keys.
  struct Reset {
    bool& flag;
    ~Reset() { flag = false; }
  } reset{waiting_only_};
  return Accept();
}

}  // namespace dz
