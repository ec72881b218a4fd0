#include "console/output_buffer.h"

#include "console/write_all.h"

namespace qn {

namespace {
constexpr std::size_t FlushThreshold = std::size_t{16} * 1024;
}

void OutputBuffer::Append(std::string_view text) {
  pending_.append(text);
  if (pending_.size() >= FlushThreshold) {
    Flush();
  }
}

void OutputBuffer::AppendGlyph(unsigned char code) {
  pending_.append(glyphs_.Of(code));
  if (pending_.size() >= FlushThreshold) {
    Flush();
  }
}

std::string OutputBuffer::GlyphsOf(std::string_view text) const {
  std::string bytes;
  for (const char c : text) {
    bytes.append(glyphs_.Of(static_cast<unsigned char>(c)));
  }
  return bytes;
}

void OutputBuffer::Flush() {
  if (!pending_.empty()) {
    const bool after = pending_.back() != '\n';
    // While the write is under way the output may end either way: a line
    // of the handler's own then starts on a line of its own, at worst after
    // an empty one.
    noteEndsMidLine_(endsMidLine_ || after);
    endsMidLine_ = after;
  }
  if (const int error = WriteAll(fd_, pending_); error != 0 && lostWith_ == 0) {
    lostWith_ = error;
  }
  noteEndsMidLine_(endsMidLine_);
  pending_.clear();
}

} // namespace qn
