/*
 * Writes a job's progress line and its missing-source error to the console, and also builds the
 * error's wording as a string.
 */
#include "convert/status_line.h"

namespace qn {

void ShowStatusLine(Console& console, std::string_view sourceName) {
  console.GotoXY(1, StatusRow);
  console.SetBackground(Black);
  console.SetForeground(Red);
  console.Write("Processing ");
  console.SetForeground(Yellow);
  console.WriteName(sourceName);
  // No line end is written, so the text is flushed here; yellow on black stays set.
  console.Flush();
}

std::string MissingSourceMessage(std::string_view sourceName) {
  std::string message(MissingSourceBefore);
  message += sourceName;
  message += MissingSourceAfter;
  return message;
}

void ShowMissingSource(Console& console, std::string_view sourceName) {
  // Written where the cursor stands, in the colours of the moment.
  console.StartMessage();
  console.Write("\a");
  // Keep these pieces in the same order as MissingSourceMessage.
  console.Write(MissingSourceBefore);
  console.WriteName(sourceName);
  console.Write(MissingSourceAfter);
  console.WriteLineEnd();
}

} // namespace qn
