#include "console/output_buffer.h"

#include <cerrno>
#include <unistd.h>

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
    endsMidLine_ = pending_.back() != '\n';
  }
  std::string_view rest = pending_;
  while (!rest.empty()) {
    const ssize_t written = ::write(fd_, rest.data(), rest.size());
    if (written < 0 && errno == EINTR) {
      continue;
    }
    if (written <= 0) {
      break;
    }
    rest.remove_prefix(static_cast<std::size_t>(written));
  }
  pending_.clear();
}

} // namespace qn
