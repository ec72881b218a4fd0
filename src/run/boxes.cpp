#include "run/boxes.h"

#include <span>
#include <string>
#include <string_view>

#include "io/fatal_report.h"
#include "run/box_texts.h"

namespace qn {

namespace {

constexpr char TopLeft = '\xC9';
constexpr char Horizontal = '\xCD';
constexpr char TopRight = '\xBB';
constexpr char Vertical = '\xBA';
constexpr char BottomLeft = '\xC8';
constexpr char BottomRight = '\xBC';

// The screen is cleared in the colours of the moment, then the box is white
// on blue, and stays so after it.
void StartBox(Console& console) {
  console.ClearScreen();
  console.SetForeground(White);
  console.SetBackground(Blue);
}

void DrawRow(Console& console, char left, std::string_view middle, char right) {
  std::string row;
  row.reserve(middle.size() + 2);
  row.push_back(left);
  row.append(middle);
  row.push_back(right);
  console.Write(row);
  console.WriteLineEnd();
}

void DrawBox(Console& console, std::span<const std::string_view> rows) {
  const std::string edge(BoxTextWidth, Horizontal);
  DrawRow(console, TopLeft, edge, TopRight);
  for (const std::string_view row : rows) {
    DrawRow(console, Vertical, row, Vertical);
  }
  DrawRow(console, BottomLeft, edge, BottomRight);
}

} // namespace

void ShowTitleBox(Console& console) {
  StartBox(console);
  DrawBox(console, TitleBoxRows);
}

void ShowNoticeBox(Console& console, int heldBackError) {
  StartBox(console);
  if (heldBackError != 0) {
    FatalReport(heldBackError, FailurePlace::JobCountNotNumber);
  }
  DrawBox(console, NoticeBoxRows);
}

} // namespace qn
