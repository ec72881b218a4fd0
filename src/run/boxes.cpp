#include "run/boxes.h"

#include <span>
#include <string>
#include <string_view>

#include "console/box_frame.h"
#include "io/stop.h"
#include "run/box_texts.h"

namespace qn {

namespace {

// The screen is cleared in the colours of the moment, then the box is white
// on blue, and stays so after it.
void StartBox(Console& console) {
  console.ClearScreen();
  console.SetForeground(White);
  console.SetBackground(Blue);
}

void DrawRow(Console& console, unsigned char left, std::string_view middle, unsigned char right) {
  std::string row;
  row.reserve(middle.size() + 2);
  row.push_back(static_cast<char>(left));
  row.append(middle);
  row.push_back(static_cast<char>(right));
  console.Write(row);
  console.WriteLineEnd();
}

void DrawBox(Console& console, std::span<const std::string_view> rows) {
  const std::string edge(BoxInsideWidth, static_cast<char>(BoxHorizontal));
  DrawRow(console, BoxTopLeft, edge, BoxTopRight);
  for (const std::string_view row : rows) {
    DrawRow(console, BoxVertical, row, BoxVertical);
  }
  DrawRow(console, BoxBottomLeft, edge, BoxBottomRight);
}

} // namespace

void ShowTitleBox(Console& console) {
  StartBox(console);
  DrawBox(console, TitleBoxRows);
}

void ShowNoticeBox(Console& console, int heldBackError) {
  StartBox(console);
  if (heldBackError != 0) {
    // This comes after the clearing and before the frame, so the report stands where the box would
    // have been; 0 means no error was held back.
    FatalReport(heldBackError, FailurePlace::JobCountNotNumber);
  }
  DrawBox(console, NoticeBoxRows);
}

} // namespace qn
