#pragma once

#include <memory>
#include <string_view>

#include "console/console_renderer.h"
#include "console/screen_model.h"

namespace qn {

// The text console of the run: a screen model that follows the PC's write
// rules, mirrored to the real output by a renderer (none in tests).
class Console {
public:
  explicit Console(std::unique_ptr<ConsoleRenderer> renderer = nullptr);

  void ClearScreen();
  void GotoXY(int column, int row);
  void SetForeground(int colour);
  void SetBackground(int colour);
  // Writes bytes at the cursor: CR, LF, bell and backspace act, every other
  // byte shows as its glyph.
  void Write(std::string_view bytes);
  void WriteLineEnd() { Write("\r\n"); }
  // What follows is a message or report of its own: the screen is not
  // changed, a log starts a new line for it.
  void StartMessage();
  void Flush();
  void Finish();

  const ScreenModel& Screen() const { return screen_; }
  int BellsSounded() const { return bells_; }

private:
  void WriteByte(unsigned char byte);

  ScreenModel screen_;
  std::unique_ptr<ConsoleRenderer> renderer_;
  int bells_ = 0;
};

// A console for standard output: rendered with terminal sequences when it is
// a capable terminal, as plain text lines otherwise.
Console MakeStandardOutputConsole();

} // namespace qn
