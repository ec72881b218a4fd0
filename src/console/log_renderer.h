#pragma once

#include <vector>

#include "console/box_fitting.h"
#include "console/console_renderer.h"
#include "console/interrupt_hooks.h"
#include "console/output_buffer.h"

namespace qn {

// Renders the screen as plain text lines for a pipe, a file, a scheduler's
// log or a terminal too small for the screen, so that one grep finds any
// line: no control sequences, each status line, message and report on a
// line of its own, and no line broken where the screen would wrap it. On a
// terminal narrower than the screen, the boxes are drawn to its width, their
// words wrapped where a row no longer holds them.
// Where the log is shown, and so what it holds.
struct LogLayout {
  // The terminal's width where it is narrower than the screen, to which
  // the boxes are drawn; 0 draws them as the screen has them.
  int width = 0;
  // On a terminal, where the standard error may be the same one and say
  // nothing, the line that says why the run stopped is shown before the
  // last line; a log file leaves it to the standard error.
  bool onTerminal = false;
  // The run's own lines alone (each status line, message and report, and
  // the last line), without the boxes and blank lines: a log that every
  // grep of a full log still reads, in a line a run.
  bool linesOnly = false;
};

class LogRenderer final : public ConsoleRenderer {
public:
  explicit LogRenderer(int fd, GlyphTable glyphs = GlyphTable::Utf8(), LogLayout layout = {},
                       InterruptHooks onInterrupt = {})
      : out_(fd, std::move(glyphs), onInterrupt.logEndsMidLine), layout_(layout),
        onInterrupt_(onInterrupt) {}

  void Cleared(const ScreenModel&) override { EndLineWithText(); }
  void ColourChanged(const ScreenModel&, ColourLayer) override {}
  void GlyphPut(const ScreenModel& screen, unsigned char code, int column, int row,
                WriteEffect effect) override;
  void LineFed(const ScreenModel&, WriteEffect) override;
  void CursorPlaced(const ScreenModel&, CursorMove move) override;
  void Bell() override {}
  bool ShowsNamesWhole() const override { return true; }
  int OutputLostWith() const override { return out_.LostWith(); }
  void MessageStarts(const ScreenModel&) override { EndLineWithText(); }
  void WhyItStopped(const ScreenModel&, std::string_view line) override;
  void JobFailed(const ScreenModel& screen, std::string_view line) override {
    WhyItStopped(screen, line);
  }
  void LastLine(const ScreenModel&, std::string_view line) override;
  void LogEndOnInterrupt(std::string_view line, std::string_view onceTheResultStands) override;
  void Flush(const ScreenModel&) override;
  void Finish(const ScreenModel&) override;

private:
  void EndLineWithText();
  void EndLine();
  // Writes the box rows held back, fitted to the width.
  void EndParagraph();
  void Emit(std::size_t from);
  // A line of the run's own words, on a line of its own.
  void WriteWholeLine(std::string_view line);

  OutputBuffer out_;
  LogLayout layout_;
  InterruptHooks onInterrupt_;
  // The line being written, as code page 437 codes; the first `emitted_`
  // went out already with a flush.
  GlyphLine line_;
  std::size_t emitted_ = 0;
  // A box's text rows so far, on a narrow terminal.
  std::vector<GlyphLine> paragraph_;
};

} // namespace qn
