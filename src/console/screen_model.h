#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace qn {

inline constexpr int ScreenColumns = 80;
inline constexpr int ScreenRows = 25;

// Palette numbers in PC order: 1 is blue and 4 is red.
enum Colour : int {
  Black = 0,
  Blue = 1,
  Red = 4,
  LightGrey = 7,
  Yellow = 14,
  White = 15,
};

struct Cell {
  unsigned char code = ' ';
  int foreground = LightGrey;
  int background = Black;
};

// What a write did to the cursor, so that a renderer can follow the screen.
struct WriteEffect {
  bool wrapped = false;  // a glyph in the last column sent the cursor to the next row
  bool scrolled = false; // the screen moved up one row
};

// The 80x25 text screen as the program sees it: every cell, the cursor and
// the current colours. Columns and rows count from 1.
class ScreenModel {
public:
  ScreenModel();

  void Clear();
  void MoveTo(int column, int row);
  void SetForeground(int colour) { foreground_ = colour & 0x0F; }
  void SetBackground(int colour) { background_ = colour & 0x07; }

  // Puts a glyph under the cursor in the current colours and moves right.
  WriteEffect PutGlyph(unsigned char code);
  void CarriageReturn() { column_ = 1; }
  WriteEffect LineFeed();
  void Backspace();

  const Cell& At(int column, int row) const { return cells_[Index(column, row)]; }
  int Column() const { return column_; }
  int Row() const { return row_; }
  int Foreground() const { return foreground_; }
  int Background() const { return background_; }

  // The row's 80 codes as bytes; handy for reading the screen in tests.
  std::string RowText(int row) const;
  // The row as UTF-8 glyphs with trailing blanks removed.
  std::string RowGlyphs(int row) const;

private:
  static std::size_t Index(int column, int row) {
    return static_cast<std::size_t>(row - 1) * ScreenColumns + static_cast<std::size_t>(column - 1);
  }
  bool ScrollIfBelowBottom();

  std::array<Cell, static_cast<std::size_t>(ScreenColumns) * ScreenRows> cells_{};
  int column_ = 1;
  int row_ = 1;
  int foreground_ = LightGrey;
  int background_ = Black;
};

} // namespace qn
