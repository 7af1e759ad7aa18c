// The screen model: plain cells, clipped writes, row-level dirty tracking.

#include "services/forms/screen.h"

#include <algorithm>

namespace dz {
namespace {

bool Inside(int row, int col) {
  return row >= 1 && row <= kScreenRows && col >= 1 && col <= kScreenCols;
}

Rect Clip(const Rect& r) {
  return Rect{std::max(r.top, 1), std::max(r.left, 1), std::min(r.bottom, kScreenRows),
              std::min(r.right, kScreenCols)};
}

}  // namespace

Rect Rect::Centred(int rows, int cols) {
  int top = (kScreenRows - rows) / 2 + 1;
  int left = (kScreenCols - cols) / 2 + 1;
  return At(top, left, rows, cols);
}

Screen::Screen() { MarkAllDirty(); }

const Cell& Screen::at(int row, int col) const {
  static const Cell kOutside{};
  if (!Inside(row, col)) return kOutside;
  return cells_[(row - 1) * kScreenCols + (col - 1)];
}

void Screen::Set(int row, int col, Cell cell) {
  if (!Inside(row, col)) return;
  Cell& c = cells_[(row - 1) * kScreenCols + (col - 1)];
  if (c == cell) return;
  c = cell;
  dirty_[row - 1] = true;
}

void Screen::Write(int row, int col, std::string_view text, Attr attr) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    Set(row, col + static_cast<int>(i), Cell{static_cast<unsigned char>(text[i]), attr});
  }
}

void Screen::Fill(const Rect& r, unsigned char ch, Attr attr) {
  Rect c = Clip(r);
  for (int row = c.top; row <= c.bottom; ++row) {
    for (int col = c.left; col <= c.right; ++col) Set(row, col, Cell{ch, attr});
  }
}

void Screen::ScrollUp(const Rect& r, int lines, Attr attr) {
  Rect c = Clip(r);
  if (c.rows() <= 0 || c.cols() <= 0 || lines <= 0) return;
  for (int row = c.top; row <= c.bottom; ++row) {
    int from = row + lines;
    for (int col = c.left; col <= c.right; ++col) {
      Set(row, col, from <= c.bottom ? at(from, col) : Cell{' ', attr});
    }
  }
}

std::vector<Cell> Screen::Save(const Rect& r) const {
  std::vector<Cell> out;
  out.reserve(static_cast<std::size_t>(std::max(0, r.rows() * r.cols())));
  for (int row = r.top; row <= r.bottom; ++row) {
    for (int col = r.left; col <= r.right; ++col) out.push_back(at(row, col));
  }
  return out;
}

void Screen::Restore(const Rect& r, const std::vector<Cell>& cells) {
  std::size_t i = 0;
  for (int row = r.top; row <= r.bottom; ++row) {
    for (int col = r.left; col <= r.right && i < cells.size(); ++col) Set(row, col, cells[i++]);
  }
}

std::string Screen::RowText(int row) const {
  std::string s(kScreenCols, ' ');
  for (int col = 1; col <= kScreenCols; ++col) s[col - 1] = static_cast<char>(at(row, col).ch);
  return s;
}

std::vector<std::string> Screen::Rows() const {
  std::vector<std::string> rows;
  for (int row = 1; row <= kScreenRows; ++row) rows.push_back(RowText(row));
  return rows;
}

void Screen::SetCursor(int row, int col, bool visible) {
  cursor_row_ = row;
  cursor_col_ = col;
  cursor_visible_ = visible;
}

bool Screen::row_dirty(int row) const { return row >= 1 && row <= kScreenRows && dirty_[row - 1]; }

void Screen::MarkClean() { dirty_.fill(false); }
void Screen::MarkAllDirty() { dirty_.fill(true); }

}  // namespace dz
