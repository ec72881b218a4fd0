#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

#include "console/console.h"
#include "console/cp437.h"
#include "console/glyph_table.h"
#include "console/log_renderer.h"
#include "console/terminal_renderer.h"

namespace qn {
namespace {

TEST(ScreenModel, WrapsAfterTheLastColumnAtOnce) {
  Console console;
  console.Write(std::string(80, 'x'));
  EXPECT_EQ(console.Screen().Column(), 1);
  EXPECT_EQ(console.Screen().Row(), 2);
  console.Write("y");
  EXPECT_EQ(console.Screen().At(1, 2).code, 'y');
}

TEST(ScreenModel, CarriageReturnAndLineFeedMoveSeparately) {
  Console console;
  console.Write("abc\ndef\rX");
  EXPECT_EQ(console.Screen().RowGlyphs(1), "abc");
  EXPECT_EQ(console.Screen().RowGlyphs(2), "X  def");
}

TEST(ScreenModel, LineFeedOnBottomRowScrollsInCurrentColours) {
  Console console;
  console.Write("top");
  console.GotoXY(1, 25);
  console.Write("bottom");
  console.SetBackground(Blue);
  console.Write("\n");
  EXPECT_EQ(console.Screen().RowGlyphs(1), "");
  EXPECT_EQ(console.Screen().RowGlyphs(24), "bottom");
  EXPECT_EQ(console.Screen().At(1, 25).background, Blue);
  EXPECT_EQ(console.Screen().Row(), 25);
  EXPECT_EQ(console.Screen().Column(), 7);
}

TEST(ScreenModel, GlyphInLastCellScrollsTheScreen) {
  Console console;
  console.GotoXY(80, 25);
  console.Write("z");
  EXPECT_EQ(console.Screen().At(80, 24).code, 'z');
  EXPECT_EQ(console.Screen().Row(), 25);
  EXPECT_EQ(console.Screen().Column(), 1);
}

TEST(ScreenModel, BellSoundsAndBackspaceMovesWithoutErasing) {
  Console console;
  console.Write("ab\a\b\bc\b\b\b");
  EXPECT_EQ(console.BellsSounded(), 1);
  EXPECT_EQ(console.Screen().RowGlyphs(1), "cb");
  EXPECT_EQ(console.Screen().Column(), 1);
}

TEST(ScreenModel, OtherControlBytesShowAsGlyphs) {
  Console console;
  console.Write("\x13\x10\x1b\x0c");
  EXPECT_EQ(console.Screen().RowGlyphs(1), "‼►←♀");
}

TEST(ScreenModel, ClearUsesTheColoursOfTheMoment) {
  Console console;
  console.SetForeground(White);
  console.SetBackground(Blue);
  console.Write("gone");
  console.ClearScreen();
  EXPECT_EQ(console.Screen().RowGlyphs(1), "");
  EXPECT_EQ(console.Screen().At(40, 13).background, Blue);
  EXPECT_EQ(console.Screen().At(40, 13).foreground, White);
  EXPECT_EQ(console.Screen().Column(), 1);
  EXPECT_EQ(console.Screen().Row(), 1);
}

// Collects what a renderer sends to its file descriptor.
class CapturedOutput {
public:
  CapturedOutput() : file_(std::tmpfile()) {}
  ~CapturedOutput() { std::fclose(file_); }
  CapturedOutput(const CapturedOutput&) = delete;
  CapturedOutput& operator=(const CapturedOutput&) = delete;

  int Fd() const { return fileno(file_); }
  std::string Text() const {
    std::string text;
    char chunk[4096];
    ssize_t got = 0;
    off_t offset = 0;
    while ((got = ::pread(Fd(), chunk, sizeof chunk, offset)) > 0) {
      text.append(chunk, static_cast<std::size_t>(got));
      offset += got;
    }
    return text;
  }

private:
  std::FILE* file_;
};

TEST(LogRenderer, WritesPlainLinesWithoutControlSequences) {
  CapturedOutput out;
  {
    Console console(std::make_unique<LogRenderer>(out.Fd()));
    console.ClearScreen();
    console.SetForeground(Red);
    console.Write("\x1b[31mred\a\b");
    console.WriteLineEnd();
    console.GotoXY(1, 8);
    console.Write("Processing LONGNAME");
    console.GotoXY(1, 8);
    console.Write("Processing B");
    console.ClearScreen();
    console.Write(std::string(81, '-'));
    console.Finish();
  }
  EXPECT_EQ(out.Text(), "←[31mred\n"
                        "Processing LONGNAME\n"
                        "Processing B\n" +
                            std::string(81, '-') + "\n");
}

TEST(LogRenderer, MessageStartsALineOfItsOwnAndLongLinesStayWhole) {
  CapturedOutput out;
  {
    Console console(std::make_unique<LogRenderer>(out.Fd()));
    console.GotoXY(1, 8);
    console.Write("Processing A");
    console.StartMessage();
    console.Write("\aInput file " + std::string(64, 'N') + "not present.  Aborting!");
    console.WriteLineEnd();
    console.Finish();
  }
  EXPECT_EQ(out.Text(),
            "Processing A\nInput file " + std::string(64, 'N') + "not present.  Aborting!\n");
}

// A name is written as the screen shows it, where a line feed moves the
// cursor; the log shows such bytes as their glyphs, so that the message
// they stand in stays one line.
TEST(LogRenderer, NamesKeepTheMessageOnOneLineWhileTheScreenActsOnThem) {
  const std::string name = "S2.BBS\nS2.OUT\a\bX\r";
  CapturedOutput out;
  Console plain;
  {
    Console console(std::make_unique<LogRenderer>(out.Fd()));
    for (Console* each : {&console, &plain}) {
      each->GotoXY(1, 8);
      each->Write("Input file ");
    }
    console.WriteName(name);
    plain.Write(name);
    for (Console* each : {&console, &plain}) {
      each->Write("not present.");
      each->WriteLineEnd();
    }
    EXPECT_EQ(console.Screen().RowGlyphs(8), plain.Screen().RowGlyphs(8));
    EXPECT_EQ(console.Screen().RowGlyphs(9), plain.Screen().RowGlyphs(9));
    EXPECT_EQ(console.Screen().RowGlyphs(9), "not present.     S2.OUX");
    EXPECT_EQ(console.BellsSounded(), 1);
    console.Finish();
  }
  EXPECT_EQ(out.Text(), "Input file S2.BBS◙S2.OUT•◘X♪not present.\n");
}

// What a log hands on for the line a signal ends it with, kept here since
// the hooks are plain functions.
struct HandedOn {
  static inline int endFd = -1;
  static inline std::string endLine;
  static inline std::string endLineOnceConverted;
  static inline int forgotten = 0;
  static inline std::vector<bool> midLine;
};

TEST(LogRenderer, HandsTheInterruptHooksTheLogsEndAsTheOutputShowsIt) {
  InterruptHooks hooks;
  hooks.endLog = [](int fd, std::string_view line, std::string_view onceTheResultStands) {
    HandedOn::endFd = fd;
    HandedOn::endLine = line;
    HandedOn::endLineOnceConverted = onceTheResultStands;
  };
  hooks.forgetLogEnd = [] { ++HandedOn::forgotten; };
  hooks.logEndsMidLine = [](bool midLine) { HandedOn::midLine.push_back(midLine); };
  CapturedOutput out;
  Console console(std::make_unique<LogRenderer>(out.Fd(), GlyphTable::Utf8(), LogLayout{}, hooks));

  console.EndLogOnInterrupt("job 1 of S\x0e.BBS", "after job 1 of S\x0e.BBS");
  EXPECT_EQ(HandedOn::endFd, out.Fd());
  EXPECT_EQ(HandedOn::endLine, "job 1 of S♫.BBS");
  EXPECT_EQ(HandedOn::endLineOnceConverted, "after job 1 of S♫.BBS");

  console.Write("Processing A");
  console.Flush();
  ASSERT_FALSE(HandedOn::midLine.empty());
  EXPECT_TRUE(HandedOn::midLine.back());
  console.WriteLineEnd();
  console.Finish();
  EXPECT_FALSE(HandedOn::midLine.back());

  EXPECT_EQ(HandedOn::forgotten, 0);
  console.EndLog("done");
  EXPECT_EQ(HandedOn::forgotten, 1);
  console.Finish();
  EXPECT_EQ(out.Text(), "Processing A\ndone\n");
}

// The failure's line is the standard error's: a log file leaves it there,
// a terminal, where the standard error may be the same one and say
// nothing, shows it before the last line.
TEST(LogRenderer, ShowsWhyTheRunStoppedOnlyOnATerminal) {
  for (const bool onTerminal : {false, true}) {
    CapturedOutput out;
    {
      Console console(std::make_unique<LogRenderer>(out.Fd(), GlyphTable::Utf8(),
                                                    LogLayout{.onTerminal = onTerminal}));
      console.GotoXY(1, 8);
      console.Write("Processing A");
      console.TellFailure("qn_conv: job 1: why");
      console.EndLog("qn_conv: jobs.cfg: 0 of 1 job converted");
      console.Finish();
    }
    EXPECT_EQ(out.Text(), std::string("Processing A\n") +
                              (onTerminal ? "qn_conv: job 1: why\n" : "") +
                              "qn_conv: jobs.cfg: 0 of 1 job converted\n")
        << onTerminal;
  }
}

// How the run ended, below the screen: on a line of its own after the
// cursor and after any text the screen still shows after it, and the shell
// finds the cursor after the lines.
struct BelowTheScreenCase {
  const char* name;
  // What the screen shows last.
  void (*draw)(Console& console);
  bool colours;
  // What the terminal gets once the screen is drawn.
  std::string after;
};

class LinesBelowTheScreen : public ::testing::TestWithParam<BelowTheScreenCase> {};

TEST_P(LinesBelowTheScreen, FollowOnLinesOfTheirOwn) {
  const BelowTheScreenCase& c = GetParam();
  CapturedOutput out;
  Console plain;
  std::size_t drawn = 0;
  {
    Console console(std::make_unique<TerminalRenderer>(out.Fd(), GlyphTable::Utf8(), c.colours));
    for (Console* each : {&console, &plain}) {
      each->SetForeground(Yellow);
      c.draw(*each);
      each->Flush();
    }
    drawn = out.Text().size();
    console.TellFailure("why\x1b[2J");
    console.EndLog("end");
    console.Flush();
    console.Finish();
    // The screen is what the run drew, whatever is written below it.
    for (int row = 1; row <= ScreenRows; ++row) {
      EXPECT_EQ(console.Screen().RowText(row), plain.Screen().RowText(row)) << row;
    }
    EXPECT_EQ(console.Screen().Column(), plain.Screen().Column());
    EXPECT_EQ(console.Screen().Row(), plain.Screen().Row());
  }
  EXPECT_EQ(out.Text().substr(drawn), c.after) << out.Text();
}

INSTANTIATE_TEST_SUITE_P(
    Cursors, LinesBelowTheScreen,
    ::testing::Values(
        BelowTheScreenCase{"AfterAStatusLine",
                           [](Console& console) { console.Write("Processing A"); }, true,
                           "\x1b[0m\x1b[1;13H\r\n\x1b[0;37;40mwhy←[2J\x1b[0m\r\n"
                           "\x1b[0;37;40mend\x1b[0m\r\n\x1b[0m"},
        BelowTheScreenCase{"AtTheStartOfARow",
                           [](Console& console) { console.Write("Aborting!\r\n"); }, true,
                           "\x1b[0m\x1b[2;1H\x1b[0;37;40mwhy←[2J\x1b[0m\r\n"
                           "\x1b[0;37;40mend\x1b[0m\r\n\x1b[0m"},
        BelowTheScreenCase{"WithoutColours",
                           [](Console& console) { console.Write("Processing A"); }, false,
                           "\x1b[1;13H\r\nwhy←[2J\r\nend\r\n"},
        BelowTheScreenCase{"AfterTheLastColumn",
                           [](Console& console) { console.Write(std::string(80, 'x')); }, false,
                           "\x1b[2;1Hwhy←[2J\r\nend\r\n"},
        // A shorter line over a longer one that wrapped: its tail on the
        // row below stays, and the lines go below it.
        BelowTheScreenCase{"BelowTheTailOfALongerLine",
                           [](Console& console) {
                             console.Write(std::string(100, 'a'));
                             console.GotoXY(1, 1);
                             console.Write("b");
                           },
                           false, "\x1b[2;1H\r\nwhy←[2J\r\nend\r\n"},
        BelowTheScreenCase{"OnTheBottomRow",
                           [](Console& console) {
                             console.GotoXY(1, ScreenRows);
                             console.Write("z");
                           },
                           false, "\x1b[25;2H\r\nwhy←[2J\r\nend\r\n"}),
    [](const auto& tested) { return std::string(tested.param.name); });

// What the terminal hands on for the line a signal ends the run with.
struct TerminalHandedOn {
  static inline std::string endLine;
  static inline std::string endLineOnceConverted;
  static inline int forgotten = 0;
};

// A signal's line goes below the screen as it was last flushed, as the
// outcome line would, and right after the outcome line once that is out.
TEST(TerminalRenderer, HandsTheInterruptHooksALineBelowTheScreen) {
  InterruptHooks hooks;
  hooks.endLog = [](int, std::string_view line, std::string_view onceTheResultStands) {
    TerminalHandedOn::endLine = line;
    TerminalHandedOn::endLineOnceConverted = onceTheResultStands;
  };
  hooks.forgetLogEnd = [] { ++TerminalHandedOn::forgotten; };
  CapturedOutput out;
  Console console(std::make_unique<TerminalRenderer>(out.Fd(), GlyphTable::Utf8(), true, hooks));

  // Nothing of the screen has reached the terminal yet.
  console.EndLogOnInterrupt("at job 1 of S\x0e", "after job 1 of S\x0e");
  EXPECT_EQ(TerminalHandedOn::endLine, "at job 1 of S♫");
  EXPECT_EQ(TerminalHandedOn::endLineOnceConverted, "after job 1 of S♫");

  console.Write(std::string(100, 'a'));
  console.GotoXY(1, 1);
  console.Write("Processing B");
  console.Flush();
  EXPECT_EQ(TerminalHandedOn::endLine, "\x1b[2;1H\r\nat job 1 of S♫");
  EXPECT_EQ(TerminalHandedOn::endLineOnceConverted, "\x1b[2;1H\r\nafter job 1 of S♫");

  EXPECT_EQ(TerminalHandedOn::forgotten, 0);
  console.EndLog("done");
  EXPECT_EQ(TerminalHandedOn::forgotten, 1);
  console.Flush();
  console.EndLogOnInterrupt("later", "later once converted");
  EXPECT_EQ(TerminalHandedOn::endLine, "later");
  EXPECT_EQ(TerminalHandedOn::endLineOnceConverted, "later once converted");
  console.Finish();
  EXPECT_TRUE(out.Text().ends_with("\x1b[0;37;40mdone\x1b[0m\r\n\x1b[0m")) << out.Text();
}

TEST(TerminalRenderer, WritesANameAsTheScreenShowsIt) {
  const auto sent = [](bool asName) {
    CapturedOutput out;
    {
      Console console(std::make_unique<TerminalRenderer>(out.Fd()));
      console.Write("Input file ");
      if (asName) {
        console.WriteName("A\nB\a");
      } else {
        console.Write("A\nB\a");
      }
      console.Finish();
    }
    return out.Text();
  };
  EXPECT_EQ(sent(true), sent(false));
}

TEST(LogRenderer, BoxesFitANarrowTerminal) {
  const auto row = [](unsigned char left, const std::string& inside, unsigned char right) {
    const std::string line = static_cast<char>(left) + inside + static_cast<char>(right);
    return std::vector<unsigned char>(line.begin(), line.end());
  };
  const std::string text = std::string(12, ' ') + "Title words" + std::string(54, ' ');
  EXPECT_EQ(FitBoxLine(row(201, std::string(77, '\xCD'), 187), 20),
            row(201, std::string(18, '\xCD'), 187));
  // The blanks after the words give way first, then those before them.
  EXPECT_EQ(FitBoxLine(row(186, text, 186), 20), row(186, "       Title words", 186));
  EXPECT_EQ(FitBoxLine(row(186, text, 186), 10), row(186, "Title wo", 186));
  // Anything that is not a box line, and any width that holds the box,
  // stays as it is.
  EXPECT_EQ(FitBoxLine(row('a', text, 'b'), 20), row('a', text, 'b'));
  EXPECT_EQ(FitBoxLine(row(186, text, 186), 80), row(186, text, 186));
}

TEST(LogRenderer, PositioningOnTheSamePlaceKeepsTheLine) {
  CapturedOutput out;
  {
    Console console(std::make_unique<LogRenderer>(out.Fd()));
    console.Write("ab");
    console.GotoXY(3, 1);
    console.Write("c");
    console.Finish();
  }
  EXPECT_EQ(out.Text(), "abc\n");
}

// Drops every ESC [ digits-and-semicolons letter sequence.
std::string StripCsiSequences(const std::string& text) {
  std::string rest;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\x1b' && i + 1 < text.size() && text[i + 1] == '[') {
      std::size_t end = i + 2;
      while (end < text.size() &&
             (std::isdigit(static_cast<unsigned char>(text[end])) || text[end] == ';')) {
        ++end;
      }
      if (end < text.size() && std::isalpha(static_cast<unsigned char>(text[end]))) {
        i = end;
        continue;
      }
    }
    rest.push_back(text[i]);
  }
  return rest;
}

TEST(TerminalRenderer, NoByteOfTheTextReachesTheTerminalAsASequence) {
  CapturedOutput out;
  {
    Console console(std::make_unique<TerminalRenderer>(out.Fd()));
    console.Write("A\x1b]0;title\x9b"
                  "31mB\x1b[2J");
    console.Finish();
  }
  const std::string stripped = StripCsiSequences(out.Text());
  EXPECT_EQ(stripped.find('\x1b'), std::string::npos);
  EXPECT_NE(stripped.find("A←]0;title¢31mB←[2J"), std::string::npos) << stripped;
}

TEST(TerminalRenderer, MapsPcPaletteToAnsiColours) {
  struct ColourCase {
    int foreground;
    int background;
    const char* sequence;
  };
  for (const ColourCase& c :
       {ColourCase{Red, Black, "\x1b[0;31;40m"}, ColourCase{White, Blue, "\x1b[0;97;44m"},
        ColourCase{Yellow, Black, "\x1b[0;93;40m"}, ColourCase{LightGrey, Black, "\x1b[0;37;40m"},
        ColourCase{3, 6, "\x1b[0;36;43m"}}) {
    CapturedOutput out;
    {
      Console console(std::make_unique<TerminalRenderer>(out.Fd()));
      console.SetForeground(c.foreground);
      console.SetBackground(c.background);
      console.Write("x");
      console.Finish();
    }
    EXPECT_NE(out.Text().find(std::string(c.sequence) + "x"), std::string::npos)
        << c.foreground << " on " << c.background;
  }
}

TEST(TerminalRenderer, KeepsTerminalDefaultsUntilAColourIsChosenAndResetsAtTheEnd) {
  CapturedOutput out;
  {
    Console console(std::make_unique<TerminalRenderer>(out.Fd()));
    console.ClearScreen();
    console.Write("x\r\n");
    console.Finish();
  }
  const std::string text = out.Text();
  EXPECT_EQ(text, "\x1b[0;39;49m\x1b[2J\x1b[Hx\x1b[0m\x1b[2;1H");
}

TEST(TerminalRenderer, SendsEachGlyphWhereTheModelPutsIt) {
  CapturedOutput out;
  {
    Console console(std::make_unique<TerminalRenderer>(out.Fd()));
    console.Write(std::string(80, 'a'));
    console.Write("b\r\nc");
    console.GotoXY(5, 8);
    console.Write("d");
    console.Finish();
  }
  const std::string text = out.Text();
  // The terminal would keep b in column 80 and c after it; the model wraps.
  EXPECT_NE(text.find("\x1b[2;1Hb"), std::string::npos) << text;
  EXPECT_NE(text.find("\x1b[3;1Hc"), std::string::npos) << text;
  EXPECT_NE(text.find("\x1b[8;5Hd"), std::string::npos) << text;
}

} // namespace
} // namespace qn

namespace qn::testing {
namespace {

TEST(GlyphTable, Utf8IsTodaysOutputForEveryByte) {
  const GlyphTable table = GlyphTable::ForCharacterSet("UTF-8");
  for (int code = 0; code < 256; ++code) {
    std::string expected;
    AppendCp437AsUtf8(expected, static_cast<unsigned char>(code));
    EXPECT_EQ(table.Of(static_cast<unsigned char>(code)), expected) << code;
  }
}

TEST(GlyphTable, OtherCharacterSetsGetOnlyPrintableGlyphsTheyHave) {
  struct Case {
    const char* codeset;
    unsigned char code;
    std::string glyph;
  };
  for (const Case& c : {Case{"ANSI_X3.4-1968", 'A', "A"}, Case{"ANSI_X3.4-1968", 0xC9, "+"},
                        Case{"ANSI_X3.4-1968", 0xCD, "="}, Case{"ANSI_X3.4-1968", 0xBA, "|"},
                        Case{"ANSI_X3.4-1968", 0x01, "?"}, Case{"ISO-8859-1", 0x82, "\xE9"},
                        Case{"ISO-8859-1", 0xBC, "+"}, Case{"NO-SUCH-SET", 'z', "z"},
                        Case{"NO-SUCH-SET", 0x82, "?"}}) {
    EXPECT_EQ(GlyphTable::ForCharacterSet(c.codeset).Of(c.code), c.glyph)
        << c.codeset << " " << int{c.code};
  }
  const GlyphTable ascii = GlyphTable::ForCharacterSet("ANSI_X3.4-1968");
  for (int code = 0; code < 256; ++code) {
    const std::string_view glyph = ascii.Of(static_cast<unsigned char>(code));
    ASSERT_EQ(glyph.size(), 1U) << code;
    EXPECT_GE(static_cast<unsigned char>(glyph[0]), 0x20) << code;
    EXPECT_LT(static_cast<unsigned char>(glyph[0]), 0x7F) << code;
  }
}

} // namespace
} // namespace qn::testing
