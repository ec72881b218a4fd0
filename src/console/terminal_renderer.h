#pragma once

#include <string_view>

#include "console/console_renderer.h"
#include "console/output_buffer.h"

namespace qn {

// Mirrors the screen model on an ANSI/VT terminal. The terminal's own
// wrapping and line feeds differ from the PC's, so every glyph is sent to the
// cell that the model chose for it.
class TerminalRenderer final : public ConsoleRenderer {
public:
  // Puts the terminal's own colours and attributes back.
  static constexpr std::string_view AttributeReset = "\x1b[0m";

  // Without colours (NO_COLOR), the same screen in the terminal's own.
  explicit TerminalRenderer(int fd, GlyphTable glyphs = GlyphTable::Utf8(), bool colours = true)
      : out_(fd, std::move(glyphs)), colours_(colours) {}

  void Cleared(const ScreenModel& screen) override;
  void ColourChanged(const ScreenModel& screen, ColourLayer layer) override;
  void GlyphPut(const ScreenModel& screen, unsigned char code, int column, int row,
                WriteEffect effect) override;
  void LineFed(const ScreenModel& screen, WriteEffect effect) override;
  void CursorPlaced(const ScreenModel&, CursorMove) override {}
  void Bell() override { out_.Append("\a"); }
  int OutputLostWith() const override { return out_.LostWith(); }
  void Flush(const ScreenModel& screen) override;
  void Finish(const ScreenModel& screen) override;

private:
  void SendColours(const ScreenModel& screen);
  void SendCursor(int column, int row);
  void ScrollUp(const ScreenModel& screen);

  OutputBuffer out_;
  bool colours_;
  // Until the program picks a colour, the terminal keeps its own defaults.
  bool foregroundChosen_ = false;
  bool backgroundChosen_ = false;
  std::string sentColours_;
  bool cursorKnown_ = false;
  int cursorColumn_ = 1;
  int cursorRow_ = 1;
};

} // namespace qn
