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

void DrawEdge(Console& console, char left, char right) {
  console.Write(std::string(1, left) + std::string(BoxTextWidth, Horizontal) + right);
  console.WriteLineEnd();
}

void DrawBox(Console& console, std::span<const std::string_view> rows) {
  DrawEdge(console, TopLeft, TopRight);
  for (const std::string_view row : rows) {
    console.Write(std::string(1, Vertical) + std::string(row) + Vertical);
    console.WriteLineEnd();
  }
  DrawEdge(console, BottomLeft, BottomRight);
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
