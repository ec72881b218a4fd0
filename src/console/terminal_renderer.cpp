#include "console/terminal_renderer.h"

#include <array>
#include <string>

#include "console/cp437.h"

namespace qn {

namespace {

// The PC palette counts blue as 1 and red as 4; ANSI counts them the other way.
constexpr std::array<int, 8> AnsiOfPcColour = {0, 4, 2, 6, 1, 5, 3, 7};

// Light grey on black, the PC's own text colours, for the lines below the
// screen; each line end goes out in the terminal's colours, so that a row
// scrolled in is the shell's.
constexpr std::string_view BelowTheScreenColours = "\x1b[0;37;40m";

std::string ColourSequence(const ScreenModel& screen, bool foregroundChosen,
                           bool backgroundChosen) {
  std::string sequence = "\x1b[0;";
  if (foregroundChosen) {
    const int colour = screen.Foreground();
    const int base = colour >= 8 ? 90 : 30;
    sequence += std::to_string(base + AnsiOfPcColour[colour & 7]);
  } else {
    sequence += "39";
  }
  sequence += ';';
  if (backgroundChosen) {
    sequence += std::to_string(40 + AnsiOfPcColour[screen.Background() & 7]);
  } else {
    sequence += "49";
  }
  sequence += 'm';
  return sequence;
}

std::string CursorSequence(int column, int row) {
  return "\x1b[" + std::to_string(row) + ';' + std::to_string(column) + 'H';
}

// From wherever the terminal's cursor is to the start of a line of its own
// below the screen: after the cursor, and after whatever text the screen
// still shows after it (the tail of a longer line that an earlier job
// wrapped), so that no glyph of the screen is written over.
std::string WayBelow(const ScreenModel& screen) {
  for (int row = ScreenRows; row >= screen.Row(); --row) {
    for (int column = row == screen.Row() ? screen.Column() : 1; column <= ScreenColumns;
         ++column) {
      if (screen.At(column, row).code != ' ') {
        return CursorSequence(1, row) + "\r\n";
      }
    }
  }
  return CursorSequence(screen.Column(), screen.Row()) + (screen.Column() != 1 ? "\r\n" : "");
}

} // namespace

void TerminalRenderer::SendColours(const ScreenModel& screen) {
  if (!colours_) {
    return;
  }
  std::string sequence = ColourSequence(screen, foregroundChosen_, backgroundChosen_);
  if (sequence != sentColours_) {
    out_.Append(sequence);
    sentColours_ = std::move(sequence);
  }
}

void TerminalRenderer::SendCursor(int column, int row) {
  if (cursorKnown_ && cursorColumn_ == column && cursorRow_ == row) {
    return;
  }
  out_.Append(CursorSequence(column, row));
  cursorKnown_ = true;
  cursorColumn_ = column;
  cursorRow_ = row;
}

void TerminalRenderer::ScrollUp(const ScreenModel& screen) {
  // A line feed on the bottom row scrolls and blanks the new row in the
  // current background, as the PC does.
  SendColours(screen);
  SendCursor(1, ScreenRows);
  out_.Append("\n");
  cursorKnown_ = false;
}

void TerminalRenderer::Cleared(const ScreenModel& screen) {
  SendColours(screen);
  out_.Append("\x1b[2J\x1b[H");
  cursorKnown_ = true;
  cursorColumn_ = 1;
  cursorRow_ = 1;
}

void TerminalRenderer::ColourChanged(const ScreenModel&, ColourLayer layer) {
  if (layer == ColourLayer::Foreground) {
    foregroundChosen_ = true;
  } else {
    backgroundChosen_ = true;
  }
}

void TerminalRenderer::GlyphPut(const ScreenModel& screen, unsigned char code, int column, int row,
                                WriteEffect effect) {
  SendCursor(column, row);
  SendColours(screen);
  out_.AppendGlyph(code);
  if (column < ScreenColumns) {
    cursorColumn_ = column + 1;
  } else {
    // The terminal now waits to wrap; its next move is not the model's.
    cursorKnown_ = false;
  }
  if (effect.scrolled) {
    ScrollUp(screen);
  }
}

void TerminalRenderer::LineFed(const ScreenModel& screen, WriteEffect effect) {
  if (effect.scrolled) {
    ScrollUp(screen);
  }
}

void TerminalRenderer::WriteBelowTheScreen(const ScreenModel& screen, std::string_view line) {
  if (!belowTheScreen_) {
    if (colours_) {
      out_.Append(AttributeReset);
      sentColours_.clear();
    }
    out_.Append(WayBelow(screen));
    // The terminal's cursor follows the lines from now on, not the model.
    cursorKnown_ = false;
    belowTheScreen_ = true;
    wayBelow_.clear();
  }
  if (colours_) {
    out_.Append(BelowTheScreenColours);
  }
  for (const char c : line) {
    out_.AppendGlyph(static_cast<unsigned char>(c));
  }
  if (colours_) {
    out_.Append(AttributeReset);
  }
  out_.Append("\r\n");
}

void TerminalRenderer::WriteJobFailuresBelow(const ScreenModel& screen) {
  for (const std::string& line : jobFailures_) {
    WriteBelowTheScreen(screen, line);
  }
  jobFailures_.clear();
}

void TerminalRenderer::LastLine(const ScreenModel& screen, std::string_view line) {
  // The run ends with its own last line: a signal adds none, until the run
  // prepares one again for a signal that comes after it.
  onInterrupt_.forgetLogEnd();
  interruptLinesPrepared_ = false;
  WriteJobFailuresBelow(screen);
  WriteBelowTheScreen(screen, line);
}

void TerminalRenderer::LogEndOnInterrupt(std::string_view line,
                                         std::string_view onceTheResultStands) {
  interruptLine_ = out_.GlyphsOf(line);
  interruptLineOnceTheResultStands_ = out_.GlyphsOf(onceTheResultStands);
  interruptLinesPrepared_ = true;
  PrepareInterruptLines();
}

void TerminalRenderer::PrepareInterruptLines() {
  onInterrupt_.endLog(out_.Fd(), wayBelow_ + interruptLine_,
                      wayBelow_ + interruptLineOnceTheResultStands_);
}

void TerminalRenderer::Flush(const ScreenModel& screen) {
  if (!belowTheScreen_) {
    SendCursor(screen.Column(), screen.Row());
    // Below the screen as this flush leaves it, before it goes out: a
    // signal that comes while it does lands below what it draws.
    wayBelow_ = WayBelow(screen);
    if (interruptLinesPrepared_) {
      PrepareInterruptLines();
    }
  }
  out_.Flush();
}

void TerminalRenderer::Finish(const ScreenModel& screen) {
  if (colours_) {
    out_.Append(AttributeReset);
  }
  sentColours_.clear();
  Flush(screen);
}

} // namespace qn
