#include "console/console.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "console/glyph_table.h"
#include "console/log_renderer.h"
#include "console/terminal_renderer.h"
#include "console/write_all.h"

namespace qn {

Console::Console(std::unique_ptr<ConsoleRenderer> renderer, int failureFd,
                 const InterruptHooks& onInterrupt)
    : renderer_(std::move(renderer)), failureFd_(failureFd), onInterrupt_(onInterrupt) {}

void Console::ClearScreen() {
  screen_.Clear();
  if (renderer_) {
    renderer_->Cleared(screen_);
  }
}

void Console::GotoXY(int column, int row) {
  const int oldColumn = screen_.Column();
  const int oldRow = screen_.Row();
  screen_.MoveTo(column, row);
  if (renderer_ && (screen_.Column() != oldColumn || screen_.Row() != oldRow)) {
    renderer_->CursorPlaced(screen_, CursorMove::Positioned);
  }
}

void Console::SetForeground(int colour) {
  screen_.SetForeground(colour);
  if (renderer_) {
    renderer_->ColourChanged(screen_, ColourLayer::Foreground);
  }
}

void Console::SetBackground(int colour) {
  screen_.SetBackground(colour);
  if (renderer_) {
    renderer_->ColourChanged(screen_, ColourLayer::Background);
  }
}

void Console::StartMessage() {
  if (renderer_) {
    renderer_->MessageStarts(screen_);
  }
}

void Console::Write(std::string_view bytes) {
  for (const char c : bytes) {
    WriteByte(static_cast<unsigned char>(c));
  }
}

void Console::WriteName(std::string_view name) {
  for (const char c : name) {
    WriteByte(static_cast<unsigned char>(c), true);
  }
}

WriteEffect Console::ActOnScreen(unsigned char byte) {
  switch (byte) {
  case '\a':
    ++bells_;
    return {};
  case '\b':
    screen_.Backspace();
    return {};
  case '\r':
    screen_.CarriageReturn();
    return {};
  case '\n':
    return screen_.LineFeed();
  default:
    return screen_.PutGlyph(byte);
  }
}

void Console::WriteByte(unsigned char byte, bool inName) {
  const int column = screen_.Column();
  const int row = screen_.Row();
  const WriteEffect effect = ActOnScreen(byte);
  if (!renderer_) {
    return;
  }
  const bool acts = byte == '\a' || byte == '\b' || byte == '\r' || byte == '\n';
  // In a name the screen acts as ever, but a log shows the glyph.
  if (!acts || (inName && renderer_->ShowsNamesWhole())) {
    renderer_->GlyphPut(screen_, byte, column, row, effect);
    return;
  }
  switch (byte) {
  case '\a':
    renderer_->Bell();
    return;
  case '\b':
    renderer_->CursorPlaced(screen_, CursorMove::Backspace);
    return;
  case '\r':
    renderer_->CursorPlaced(screen_, CursorMove::CarriageReturn);
    return;
  default:
    renderer_->LineFed(screen_, effect);
  }
}

void Console::Flush() {
  if (renderer_) {
    renderer_->Flush(screen_);
    TellIfOutputLost();
  }
}

void Console::Finish() {
  if (renderer_) {
    renderer_->Finish(screen_);
    TellIfOutputLost();
  }
}

void Console::TellIfOutputLost() {
  const int error = renderer_->OutputLostWith();
  if (error == 0 || lossTold_) {
    return;
  }
  lossTold_ = true;
  // The screens matter more than their log: the run goes on, and a signal
  // that stops it later is still told.
  WriteOnTheFailureStream("qn_conv: cannot write the log on the standard output: " +
                          std::string(std::strerror(error)) + "; the conversions go on without it");
}

void Console::EndLog(std::string_view line) {
  onInterrupt_.forgetFailure();
  if (renderer_) {
    renderer_->LastLine(screen_, line);
  }
}

void Console::EndLogOnInterrupt(std::string_view line, std::string_view onceTheResultStands) {
  if (renderer_) {
    renderer_->LogEndOnInterrupt(line, onceTheResultStands);
  }
}

void Console::TellFailureOnInterrupt(std::string_view line, std::string_view onceTheResultStands) {
  if (failureFd_ >= 0) {
    onInterrupt_.tellFailure(failureFd_, line, onceTheResultStands);
  }
}

void Console::TellFailure(std::string_view line) {
  onInterrupt_.forgetFailure();
  WriteOnTheFailureStream(line);
  if (renderer_) {
    renderer_->WhyItStopped(screen_, line);
  }
}

void Console::TellJobFailure(std::string_view line) {
  WriteOnTheFailureStream(line);
  if (renderer_) {
    renderer_->JobFailed(screen_, line);
  }
}

void Console::WriteOnTheFailureStream(std::string_view line) const {
  if (failureFd_ >= 0) {
    // Nobody is left to tell if this fails too.
    WriteAll(failureFd_, std::string(line) + "\n");
  }
}

namespace {

// The lowest row the run ever puts the cursor on: the notice box ends on
// row 9, and a status line with the longest names and a missing source's
// message wraps from row 8 to row 10 before its line end.
constexpr int LowestRowUsed = 11;

bool StandardOutputIsCapableTerminal() {
  if (isatty(STDOUT_FILENO) == 0) {
    return false;
  }
  const char* term = std::getenv("TERM");
  return term != nullptr && *term != '\0' && std::string_view(term) != "dumb";
}

// A terminal too narrow for a box row would wrap every one of them, and one
// too short would scroll the title away; both get the plain log. A size the
// terminal does not tell (0) is taken as large enough.
bool TerminalHoldsTheScreen() {
  winsize size{};
  if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0) {
    return true;
  }
  return (size.ws_col == 0 || size.ws_col >= ScreenColumns) &&
         (size.ws_row == 0 || size.ws_row >= LowestRowUsed);
}

// How wide the log's lines may be: a terminal narrower than the screen
// wraps whatever is wider; 0 where nothing wraps (a file, a pipe).
int LogWidth() {
  winsize size{};
  if (isatty(STDOUT_FILENO) == 0 || ::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0 ||
      size.ws_col >= ScreenColumns) {
    return 0;
  }
  return size.ws_col;
}

// The standard error shows on the very terminal the screen is drawn on: a
// failure is read there already, in the screen's own words.
bool StandardErrorIsTheScreensTerminal() {
  struct stat output {};
  struct stat errors {};
  return isatty(STDOUT_FILENO) != 0 && isatty(STDERR_FILENO) != 0 &&
         ::fstat(STDOUT_FILENO, &output) == 0 && ::fstat(STDERR_FILENO, &errors) == 0 &&
         output.st_rdev == errors.st_rdev;
}

// The convention of no-color.org: set and not empty.
bool ColoursWanted() {
  const char* noColour = std::getenv("NO_COLOR");
  return noColour == nullptr || *noColour == '\0';
}

} // namespace

Console MakeStandardOutputConsole(const InterruptHooks& onInterrupt, bool linesOnly) {
  GlyphTable glyphs = GlyphTable::ForLocale();
  const int failureFd = StandardErrorIsTheScreensTerminal() ? -1 : STDERR_FILENO;
  if (!linesOnly && StandardOutputIsCapableTerminal() && TerminalHoldsTheScreen()) {
    const bool colours = ColoursWanted();
    if (colours) {
      // An interrupted run must not leave the shell in the run's colours.
      onInterrupt.resetTerminal(STDOUT_FILENO, TerminalRenderer::AttributeReset);
    }
    return Console(
        std::make_unique<TerminalRenderer>(STDOUT_FILENO, std::move(glyphs), colours, onInterrupt),
        failureFd, onInterrupt);
  }
  // Without the boxes nothing needs to fit the terminal's width.
  const LogLayout layout{.width = linesOnly ? 0 : LogWidth(),
                         .onTerminal = isatty(STDOUT_FILENO) != 0,
                         .linesOnly = linesOnly};
  return Console(
      std::make_unique<LogRenderer>(STDOUT_FILENO, std::move(glyphs), layout, onInterrupt),
      failureFd, onInterrupt);
}

} // namespace qn
