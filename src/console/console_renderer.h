#pragma once

#include <string_view>

#include "console/screen_model.h"

namespace qn {

enum class CursorMove { Positioned, CarriageReturn, Backspace };
enum class ColourLayer { Foreground, Background };

// Turns what happens on the screen model into bytes for a real output. Each
// event arrives after the model has changed.
class ConsoleRenderer {
public:
  virtual ~ConsoleRenderer() = default;

  virtual void Cleared(const ScreenModel& screen) = 0;
  virtual void ColourChanged(const ScreenModel& screen, ColourLayer layer) = 0;
  virtual void GlyphPut(const ScreenModel& screen, unsigned char code, int column, int row,
                        WriteEffect effect) = 0;
  virtual void LineFed(const ScreenModel& screen, WriteEffect effect) = 0;
  // The cursor was placed elsewhere without writing.
  virtual void CursorPlaced(const ScreenModel& screen, CursorMove move) = 0;
  virtual void Bell() = 0;
  // Whether the bytes of a name that the screen acts on (line feed,
  // carriage return, bell, backspace) are shown as their glyphs instead.
  virtual bool ShowsNamesWhole() const { return false; }
  // A message or report begins where the cursor stands; the screen shows it
  // there, a log gives it a line of its own.
  virtual void MessageStarts(const ScreenModel&) {}
  // The line that says why the run stopped, just before the last line: a
  // terminal shows it, below the screen; a log leaves it to the standard
  // error. Its bytes are shown as their glyphs, control bytes too.
  virtual void WhyItStopped(const ScreenModel&, std::string_view) {}
  // The line that says why a job failed, in a run that goes on past it: a
  // log on a terminal shows it at once, a terminal once the screen is done,
  // before the line of a failure that stops the run and the last line; a
  // log in a file leaves it to the standard error.
  virtual void JobFailed(const ScreenModel&, std::string_view) {}
  // The run's last line, after everything else: a log ends with it, a
  // terminal shows it below the screen, whose cells it leaves as they are.
  // Its bytes are shown as their glyphs, control bytes too.
  virtual void LastLine(const ScreenModel& screen, std::string_view line) = 0;
  // What a log ends with if a signal stops the run from now on, and a
  // terminal shows below the screen; the signal's name follows it. The
  // screen's cells show nothing of it.
  virtual void LogEndOnInterrupt(std::string_view, std::string_view) {}
  // The host's errno of the first write to the output that failed; 0
  // while none has.
  virtual int OutputLostWith() const { return 0; }
  // Hands everything written so far to the output.
  virtual void Flush(const ScreenModel& screen) = 0;
  // Leaves the output as a shell expects it when the program ends.
  virtual void Finish(const ScreenModel& screen) = 0;
};

} // namespace qn
