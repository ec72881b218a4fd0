/*
 * Keeps the grid of cells and the cursor in step with what is written. A glyph in the last column
 * or a line feed may push the cursor to row 26; ScrollIfBelowBottom then moves the rows up and
 * brings it back to 25 before the write returns, so the next glyph has a cell.
 */
#include "console/screen_model.h"

#include <algorithm>

#include "console/cp437.h"

namespace qn {

ScreenModel::ScreenModel() {
  Clear();
}

void ScreenModel::Clear() {
  cells_.fill(Cell{' ', foreground_, background_});
  column_ = 1;
  row_ = 1;
}

void ScreenModel::MoveTo(int column, int row) {
  column_ = std::clamp(column, 1, ScreenColumns);
  row_ = std::clamp(row, 1, ScreenRows);
}

bool ScreenModel::ScrollIfBelowBottom() {
  if (row_ <= ScreenRows) {
    return false;
  }
  // The two ranges overlap, which std::copy allows because the destination begins before the
  // source.
  std::copy(cells_.begin() + ScreenColumns, cells_.end(), cells_.begin());
  std::fill(cells_.end() - ScreenColumns, cells_.end(), Cell{' ', foreground_, background_});
  row_ = ScreenRows;
  return true;
}

WriteEffect ScreenModel::PutGlyph(unsigned char code) {
  cells_[Index(column_, row_)] = Cell{code, foreground_, background_};
  WriteEffect effect;
  if (column_ < ScreenColumns) {
    ++column_;
    return effect;
  }
  effect.wrapped = true;
  column_ = 1;
  ++row_;
  effect.scrolled = ScrollIfBelowBottom();
  return effect;
}

WriteEffect ScreenModel::LineFeed() {
  ++row_;
  WriteEffect effect;
  effect.scrolled = ScrollIfBelowBottom();
  return effect;
}

void ScreenModel::Backspace() {
  if (column_ > 1) {
    --column_;
  }
}

std::string ScreenModel::RowText(int row) const {
  std::string text;
  for (int column = 1; column <= ScreenColumns; ++column) {
    text.push_back(static_cast<char>(At(column, row).code));
  }
  return text;
}

std::string ScreenModel::RowGlyphs(int row) const {
  std::string text = RowText(row);
  // On a blank row find_last_not_of gives npos, and npos + 1 wraps to 0, so the whole text goes.
  text.erase(text.find_last_not_of(' ') + 1);
  std::string glyphs;
  for (const char c : text) {
    AppendCp437AsUtf8(glyphs, static_cast<unsigned char>(c));
  }
  return glyphs;
}

} // namespace qn
