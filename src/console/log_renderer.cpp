#include "console/log_renderer.h"

#include <algorithm>

#include "console/box_frame.h"

namespace qn {

namespace {

constexpr unsigned char Blank = 0x20;

bool IsBoxEdge(unsigned char left, unsigned char right) {
  return (left == BoxTopLeft && right == BoxTopRight) ||
         (left == BoxBottomLeft && right == BoxBottomRight);
}

} // namespace

std::vector<unsigned char> FitBoxLine(const std::vector<unsigned char>& line, int width) {
  if (width < 3 || line.size() != BoxWidth || static_cast<std::size_t>(width) >= BoxWidth) {
    return line;
  }
  const std::size_t inside = static_cast<std::size_t>(width) - 2;
  const unsigned char left = line.front();
  const unsigned char right = line.back();
  if (IsBoxEdge(left, right)) {
    std::vector<unsigned char> edge(inside + 2, BoxHorizontal);
    edge.front() = left;
    edge.back() = right;
    return edge;
  }
  if (left != BoxVertical || right != BoxVertical) {
    return line;
  }
  // A text row keeps its words: the blanks around them give way first.
  auto first = line.begin() + 1;
  auto last = line.end() - 1;
  while (last > first && *(last - 1) == Blank) {
    --last;
  }
  while (first<last&& static_cast<std::size_t>(last - first)> inside && *first == Blank) {
    ++first;
  }
  std::vector<unsigned char> row(inside + 2, Blank);
  row.front() = BoxVertical;
  row.back() = BoxVertical;
  std::copy(first, first + std::min(last - first, static_cast<std::ptrdiff_t>(inside)),
            row.begin() + 1);
  return row;
}

void LogRenderer::Emit(std::size_t from) {
  for (std::size_t at = from; at < line_.size(); ++at) {
    out_.AppendGlyph(line_[at]);
  }
  emitted_ = line_.size();
}

void LogRenderer::EndLine() {
  if (emitted_ == 0 && width_ > 0) {
    line_ = FitBoxLine(line_, width_);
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

void LogRenderer::LogOnlyLine(std::string_view line) {
  // The log has its last line: a signal adds none, until the run prepares
  // one again for a signal that comes after it.
  onInterrupt_.forgetLogEnd();
  EndLineWithText();
  for (const char c : line) {
    out_.AppendGlyph(static_cast<unsigned char>(c));
  }
  out_.Append("\n");
}

void LogRenderer::LogEndOnInterrupt(std::string_view line, std::string_view onceTheResultStands) {
  onInterrupt_.endLog(out_.Fd(), out_.GlyphsOf(line), out_.GlyphsOf(onceTheResultStands));
}

void LogRenderer::Flush(const ScreenModel&) {
  Emit(emitted_);
  out_.Flush();
}

void LogRenderer::Finish(const ScreenModel&) {
  EndLineWithText();
  out_.Flush();
}

} // namespace qn
