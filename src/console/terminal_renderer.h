#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "console/console_renderer.h"
#include "console/interrupt_hooks.h"
#include "console/output_buffer.h"

namespace qn {

// Mirrors the screen model on an ANSI/VT terminal. The terminal's own
// wrapping and line feeds differ from the PC's, so every glyph is sent to the
// cell that the model chose for it. What the run says at its end, which the
// standard error on the same terminal leaves unsaid, follows below the
// screen.
class TerminalRenderer final : public ConsoleRenderer {
public:
  // Puts the terminal's own colours and attributes back.
  static constexpr std::string_view AttributeReset = "\x1b[0m";

  // Without colours (NO_COLOR), the same screen in the terminal's own. A
  // signal that stops the run writes its line below the screen through
  // the hooks.
  explicit TerminalRenderer(int fd, GlyphTable glyphs = GlyphTable::Utf8(), bool colours = true,
                            InterruptHooks onInterrupt = {})
      : out_(fd, std::move(glyphs)), colours_(colours), onInterrupt_(onInterrupt) {}

  void Cleared(const ScreenModel& screen) override;
  void ColourChanged(const ScreenModel& screen, ColourLayer layer) override;
  void GlyphPut(const ScreenModel& screen, unsigned char code, int column, int row,
                WriteEffect effect) override;
  void LineFed(const ScreenModel& screen, WriteEffect effect) override;
  void CursorPlaced(const ScreenModel&, CursorMove) override {}
  void Bell() override { out_.Append("\a"); }
  void WhyItStopped(const ScreenModel& screen, std::string_view line) override {
    WriteJobFailuresBelow(screen);
    WriteBelowTheScreen(screen, line);
  }
  // Kept until the screen is done: lines below it now would be drawn over.
  void JobFailed(const ScreenModel&, std::string_view line) override {
    jobFailures_.emplace_back(line);
  }
  void LastLine(const ScreenModel& screen, std::string_view line) override;
  void LogEndOnInterrupt(std::string_view line, std::string_view onceTheResultStands) override;
  int OutputLostWith() const override { return out_.LostWith(); }
  void Flush(const ScreenModel& screen) override;
  void Finish(const ScreenModel& screen) override;

private:
  void SendColours(const ScreenModel& screen);
  void SendCursor(int column, int row);
  void ScrollUp(const ScreenModel& screen);
  // The run's own words once the screen is done: from the cursor where the
  // screen leaves it, on lines of their own, in light grey, so that a
  // terminal that scrolls simply scrolls.
  void WriteBelowTheScreen(const ScreenModel& screen, std::string_view line);
  // The lines of the jobs that failed, once, before the run's own.
  void WriteJobFailuresBelow(const ScreenModel& screen);
  // Hands the hooks the signal's line, led below the screen as the last
  // flush leaves it.
  void PrepareInterruptLines();

  OutputBuffer out_;
  bool colours_;
  // Until the program picks a colour, the terminal keeps its own defaults.
  bool foregroundChosen_ = false;
  bool backgroundChosen_ = false;
  std::string sentColours_;
  bool cursorKnown_ = false;
  int cursorColumn_ = 1;
  int cursorRow_ = 1;
  // The screen is done and lines are written below it: the cursor stays
  // where they leave it, for the shell.
  bool belowTheScreen_ = false;
  InterruptHooks onInterrupt_;
  // What leads the terminal's cursor below the screen as the last flush
  // leaves it; nothing before the first, when the terminal shows none of
  // it yet, and nothing once lines stand below it, where the cursor is.
  std::string wayBelow_;
  // The signal's lines as the hooks last had them, without the way there;
  // none once the last line is out, until the run prepares them again.
  std::string interruptLine_;
  std::string interruptLineOnceTheResultStands_;
  bool interruptLinesPrepared_ = false;
  // Why each job that the run went past failed, until the screen is done.
  std::vector<std::string> jobFailures_;
};

} // namespace qn
