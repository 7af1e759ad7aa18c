// The 80-by-25 text screen the program draws on: cells of a code page 437
// byte and a colour attribute (low nibble foreground, high nibble background,
// bright backgrounds rather than blinking). Screens and windows draw only here;
// a backend shows it. Rows and columns count from 1; anything outside the
// screen is clipped.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace dz {

inline constexpr int kScreenRows = 25;
inline constexpr int kScreenCols = 80;

// Colour attribute: Attr(fg, bg) with the DOS colour numbers 0..15.
using Attr = std::uint8_t;
constexpr Attr MakeAttr(int fg, int bg) { return static_cast<Attr>((fg & 15) | ((bg & 15) << 4)); }
inline constexpr Attr kLightGreyOnBlack = 7;

struct Cell {
  unsigned char ch = ' ';
  Attr attr = kLightGreyOnBlack;
  bool operator==(const Cell&) const = default;
};

// A rectangle of the screen, 1-based and inclusive.
struct Rect {
  int top = 1;
  int left = 1;
  int bottom = kScreenRows;
  int right = kScreenCols;

  int rows() const { return bottom - top + 1; }
  int cols() const { return right - left + 1; }
  static Rect Full() { return Rect{}; }
  static Rect Centred(int rows, int cols);
  static Rect At(int top, int left, int rows, int cols) {
    return Rect{top, left, top + rows - 1, left + cols - 1};
  }
};

class Screen {
 public:
  Screen();

  const Cell& at(int row, int col) const;
  void Set(int row, int col, Cell cell);

  // Writes `text` from (row, col) on one row; the rest of the row is untouched.
  void Write(int row, int col, std::string_view text, Attr attr);
  // Fills a rectangle with one character.
  void Fill(const Rect& r, unsigned char ch, Attr attr);
  // Moves the rows of `r` up by `lines`; the freed rows are blanked in `attr`.
  void ScrollUp(const Rect& r, int lines, Attr attr);

  // The cells of a rectangle, and putting them back (windows save and restore).
  std::vector<Cell> Save(const Rect& r) const;
  void Restore(const Rect& r, const std::vector<Cell>& cells);

  // Characters of one row (80 bytes, CP437) / all 25 rows.
  std::string RowText(int row) const;
  std::vector<std::string> Rows() const;

  // Where the operator types; hidden when not in an entry field.
  void SetCursor(int row, int col, bool visible);
  int cursor_row() const { return cursor_row_; }
  int cursor_col() const { return cursor_col_; }
  bool cursor_visible() const { return cursor_visible_; }
  // Typing replaces the character under the cursor (shown as a block cursor)
  // instead of inserting before it (an underline).
  void SetCursorOverwrite(bool on) { cursor_overwrite_ = on; }
  bool cursor_overwrite() const { return cursor_overwrite_; }

  // Rows changed since the last MarkClean (a backend redraws only those).
  bool row_dirty(int row) const;
  void MarkClean();
  void MarkAllDirty();

 private:
  std::array<Cell, kScreenRows * kScreenCols> cells_;
  std::array<bool, kScreenRows> dirty_{};
  int cursor_row_ = 1;
  int cursor_col_ = 1;
  bool cursor_visible_ = false;
  bool cursor_overwrite_ = false;
};

}  // namespace dz
