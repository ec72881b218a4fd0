#include "console/log_renderer.h"

namespace qn {

void LogRenderer::EndLineWithText() {
  if (lineHasText_) {
    out_.Append("\n");
    lineHasText_ = false;
  }
}

void LogRenderer::GlyphPut(const ScreenModel&, unsigned char code, int, int, WriteEffect effect) {
  out_.AppendGlyph(code);
  lineHasText_ = true;
  if (effect.wrapped) {
    EndLineWithText();
  }
}

void LogRenderer::LineFed(const ScreenModel&, WriteEffect) {
  out_.Append("\n");
  lineHasText_ = false;
}

void LogRenderer::CursorPlaced(const ScreenModel&, CursorMove move) {
  // A positioned write starts a new line of the log, so that a status line
  // drawn over the previous one still reads as a line of its own.
  if (move == CursorMove::Positioned) {
    EndLineWithText();
  }
}

void LogRenderer::Finish(const ScreenModel&) {
  EndLineWithText();
  out_.Flush();
}

} // namespace qn
