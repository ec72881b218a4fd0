#include "console/log_renderer.h"

#include "console/box_fitting.h"

namespace qn {

void LogRenderer::Emit(std::size_t from) {
  for (std::size_t at = from; at < line_.size(); ++at) {
    out_.AppendGlyph(line_[at]);
  }
  emitted_ = line_.size();
}

void LogRenderer::EndLine() {
  if (layout_.linesOnly && emitted_ == 0 && (line_.empty() || IsBoxLine(line_))) {
    line_.clear();
    return;
  }
  // A box's text rows wait for the rest of their paragraph, which a narrow
  // terminal may need to wrap anew.
  if (emitted_ == 0 && layout_.width > 0 && IsBoxTextRow(line_)) {
    paragraph_.push_back(std::move(line_));
    line_.clear();
    return;
  }
  EndParagraph();
  if (emitted_ == 0 && layout_.width > 0) {
    line_ = FitBoxLine(line_, layout_.width);
  }
  Emit(emitted_);
  out_.Append("\n");
  line_.clear();
  emitted_ = 0;
}

void LogRenderer::EndLineWithText() {
  if (!line_.empty()) {
    EndLine();
  }
  EndParagraph();
}

void LogRenderer::EndParagraph() {
  for (const GlyphLine& row : FitBoxText(paragraph_, layout_.width)) {
    for (const unsigned char code : row) {
      out_.AppendGlyph(code);
    }
    out_.Append("\n");
  }
  paragraph_.clear();
}

void LogRenderer::GlyphPut(const ScreenModel&, unsigned char code, int, int, WriteEffect) {
  line_.push_back(code);
}

void LogRenderer::LineFed(const ScreenModel&, WriteEffect) {
  EndLine();
}

void LogRenderer::CursorPlaced(const ScreenModel&, CursorMove move) {
  // A positioned write starts a new line of the log, so that a status line
  // drawn over the previous one still reads as a line of its own.
  if (move == CursorMove::Positioned) {
    EndLineWithText();
  }
}

void LogRenderer::WriteWholeLine(std::string_view line) {
  EndLineWithText();
  for (const char c : line) {
    out_.AppendGlyph(static_cast<unsigned char>(c));
  }
  out_.Append("\n");
}

void LogRenderer::WhyItStopped(const ScreenModel&, std::string_view line) {
  if (layout_.onTerminal) {
    WriteWholeLine(line);
  }
}

void LogRenderer::LastLine(const ScreenModel&, std::string_view line) {
  // The log has its last line: a signal adds none, until the run prepares
  // one again for a signal that comes after it.
  onInterrupt_.forgetLogEnd();
  WriteWholeLine(line);
}

void LogRenderer::LogEndOnInterrupt(std::string_view line, std::string_view onceTheResultStands) {
  onInterrupt_.endLog(out_.Fd(), out_.GlyphsOf(line), out_.GlyphsOf(onceTheResultStands));
}

void LogRenderer::Flush(const ScreenModel&) {
  EndParagraph();
  Emit(emitted_);
  out_.Flush();
}

void LogRenderer::Finish(const ScreenModel&) {
  EndLineWithText();
  out_.Flush();
}

} // namespace qn
