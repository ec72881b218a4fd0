#pragma once

#include "console/console_renderer.h"
#include "console/output_buffer.h"

namespace qn {

// Renders the screen as plain text lines for a pipe, a file, a scheduler's
// log or a terminal too small for the screen: one line per screen line, no
// control sequences.
class LogRenderer final : public ConsoleRenderer {
public:
  explicit LogRenderer(int fd, GlyphTable glyphs = GlyphTable::Utf8())
      : out_(fd, std::move(glyphs)) {}

  void Cleared(const ScreenModel&) override { EndLineWithText(); }
  void ColourChanged(const ScreenModel&, ColourLayer) override {}
  void GlyphPut(const ScreenModel& screen, unsigned char code, int column, int row,
                WriteEffect effect) override;
  void LineFed(const ScreenModel&, WriteEffect) override;
  void CursorPlaced(const ScreenModel&, CursorMove move) override;
  void Bell() override {}
  void Flush(const ScreenModel&) override { out_.Flush(); }
  void Finish(const ScreenModel&) override;

private:
  void EndLineWithText();

  OutputBuffer out_;
  bool lineHasText_ = false;
};

} // namespace qn
