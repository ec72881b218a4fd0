#pragma once

#include <string>
#include <string_view>

#include "console/glyph_table.h"

namespace qn {

// Collects console output and hands it to a file descriptor in large chunks.
// A failing output (a closed pipe, a full log disk) does not stop the run:
// what was not taken is dropped and the conversions go on, and the loss is
// kept for the console to tell.
class OutputBuffer {
public:
  // Each write is told to noteEndsMidLine, before it goes out and again
  // once it is out, whether the output then leaves a line open, so that
  // whatever adds a line of its own at any instant (a signal's handler)
  // never runs on from a line.
  OutputBuffer(
      int fd, GlyphTable glyphs, void (*noteEndsMidLine)(bool) = [](bool) {})
      : fd_(fd), glyphs_(std::move(glyphs)), noteEndsMidLine_(noteEndsMidLine) {}
  OutputBuffer(const OutputBuffer&) = delete;
  OutputBuffer& operator=(const OutputBuffer&) = delete;

  void Append(std::string_view text);
  // Appends the byte's code page 437 glyph in the output's character set.
  void AppendGlyph(unsigned char code);
  void Flush();
  // The bytes of the text's glyphs in the output's character set.
  std::string GlyphsOf(std::string_view text) const;
  // What reached the output so far leaves a line open.
  bool EndsMidLine() const { return endsMidLine_; }
  int Fd() const { return fd_; }
  // The host's errno of the first write that failed; 0 while none has.
  int LostWith() const { return lostWith_; }

private:
  int fd_;
  GlyphTable glyphs_;
  void (*noteEndsMidLine_)(bool);
  std::string pending_;
  bool endsMidLine_ = false;
  int lostWith_ = 0;
};

} // namespace qn
