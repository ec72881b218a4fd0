#pragma once

#include <memory>
#include <string_view>

#include "console/console_renderer.h"
#include "console/interrupt_hooks.h"
#include "console/screen_model.h"

namespace qn {

// The text console of the run: a screen model that follows the PC's write
// rules, mirrored to the real output by a renderer (none in tests).
class Console {
public:
  // Failures are told on failureFd as well, one line each, unless it is -1:
  // where the screen is not in sight (a log file, cron, a pipe), whatever
  // started the run still learns why it stopped.
  // A signal that stops the run tells failureFd too, through the hooks.
  explicit Console(std::unique_ptr<ConsoleRenderer> renderer = nullptr, int failureFd = -1,
                   const InterruptHooks& onInterrupt = {});

  void ClearScreen();
  void GotoXY(int column, int row);
  void SetForeground(int colour);
  void SetBackground(int colour);
  // Writes bytes at the cursor: CR, LF, bell and backspace act, every other
  // byte shows as its glyph.
  void Write(std::string_view bytes);
  void WriteLineEnd() { Write("\r\n"); }
  // Writes a name: the screen acts on its bytes as Write does, but a log
  // shows a line feed, carriage return, bell or backspace in it as its
  // glyph, so that a message keeps its line.
  void WriteName(std::string_view name);
  // What follows is a message or report of its own: the screen is not
  // changed, a log starts a new line for it.
  void StartMessage();
  void Flush();
  void Finish();
  // One line that says why the run stopped, for whatever started it, and
  // on a terminal below the screen, whose cells stay as they are.
  void TellFailure(std::string_view line);
  // One line that says why a job failed, in a run that goes on past it:
  // whatever started the run is told at once, and a terminal shows it below
  // the screen once the screen is done, before the run's own lines.
  void TellJobFailure(std::string_view line);
  // The run's last line: the last of a log, and on a terminal below the
  // screen, after the failure's line.
  void EndLog(std::string_view line);
  // What a log ends with, and a terminal shows below the screen, if a
  // signal stops the run from now on, before the signal's name: the first
  // line until the job under way has its result, the second once it has.
  void EndLogOnInterrupt(std::string_view line, std::string_view onceTheResultStands);
  // What the failures' stream is told if a signal stops the run from now
  // on, before the signal's name, one of the two as for the log.
  void TellFailureOnInterrupt(std::string_view line, std::string_view onceTheResultStands);

  const ScreenModel& Screen() const { return screen_; }
  int BellsSounded() const { return bells_; }

private:
  void WriteByte(unsigned char byte, bool inName = false);
  // Says once, where failures are told, that the output is lost.
  void TellIfOutputLost();
  void WriteOnTheFailureStream(std::string_view line) const;
  // What the byte does to the screen, renderers aside.
  WriteEffect ActOnScreen(unsigned char byte);

  ScreenModel screen_;
  std::unique_ptr<ConsoleRenderer> renderer_;
  int failureFd_;
  InterruptHooks onInterrupt_;
  bool lossTold_ = false;
  int bells_ = 0;
};

// A console for standard output: rendered with terminal sequences when it is
// a capable terminal, as plain text lines otherwise. Failures go to the
// standard error too, unless that is the terminal the screen is drawn on.
// What a signal that stops the run leaves on the output goes through the
// hooks. With linesOnly, the plain lines without the boxes and blank lines,
// on a terminal too.
Console MakeStandardOutputConsole(const InterruptHooks& onInterrupt, bool linesOnly = false);

} // namespace qn
