#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "console/console.h"
#include "console/log_renderer.h"
#include "convert/convert_screen.h"
#include "io/live_file_system.h"
#include "run/box_texts.h"
#include "run/boxes.h"
#include "run/run_jobs.h"
#include "temp_folder.h"
#include "text_lines.h"

namespace qn::testing {
namespace {

// Two corners and 77 bars make 79 glyphs but 237 bytes, as each takes three bytes in UTF-8.
// Comparisons with TopEdge.size() therefore count bytes.
const std::string TopEdge = "╔" + [] {
  std::string edge;
  for (int i = 0; i < 77; ++i) {
    edge += "═";
  }
  return edge;
}() + "╗";

const std::string TitleText =
    "║            Quillon! v2.61 (OPEN HOUSE)  Screen Conversion Utility           ║";

// Runs the whole program in a fresh folder and keeps its screen for reading.
class RunScreen : public ::testing::Test {
protected:
  int Run(std::vector<std::string> arguments = {}) {
    // Stays in scope for the whole call, so relative names in the arguments and in jobs.cfg are
    // looked up in the test's folder.
    WorkingDirectory inside(folder.Path());
    return RunJobs(arguments, console);
  }
  const ScreenModel& Screen() const { return console.Screen(); }

  TempFolder folder;
  Console console;
};

TEST_F(RunScreen, MissingJobFileShowsMessageInRedTwoRowsBelowTheTitle) {
  EXPECT_EQ(Run(), 2);
  EXPECT_EQ(Screen().RowGlyphs(1), TopEdge);
  EXPECT_EQ(Screen().RowGlyphs(2), TitleText);
  EXPECT_EQ(Screen().RowGlyphs(3), "║" + std::string(77, ' ') + "║");
  EXPECT_EQ(Screen().RowGlyphs(4),
            "║            Orrin Tallowby - Quillwork BBS - Brindlemoor Mill, NE            ║");
  EXPECT_EQ(Screen().RowGlyphs(5).rfind("╚═", 0), 0U);
  EXPECT_EQ(Screen().RowGlyphs(5).size(), TopEdge.size());
  EXPECT_EQ(Screen().At(79, 5).code, 0xBC);
  EXPECT_EQ(Screen().At(40, 3).background, Blue);
  EXPECT_EQ(Screen().At(40, 3).foreground, White);
  EXPECT_EQ(Screen().RowGlyphs(6), "");
  EXPECT_EQ(Screen().RowGlyphs(7), "Configuration file does not exist.  Aborting!");
  EXPECT_EQ(Screen().At(1, 7).foreground, Red);
  EXPECT_EQ(Screen().At(1, 7).background, Black);
  EXPECT_EQ(console.BellsSounded(), 1);
  EXPECT_EQ(Screen().Row(), 9);
  EXPECT_EQ(Screen().Column(), 1);
  EXPECT_EQ(Screen().Foreground(), LightGrey);
}

TEST_F(RunScreen, NoticeBoxClosesTheRun) {
  folder.Write("jobs.cfg", "0\r\n");
  ASSERT_EQ(Run({"jobs.cfg"}), 0);
  EXPECT_EQ(Screen().RowGlyphs(1), TopEdge);
  EXPECT_EQ(Screen().RowGlyphs(2), TitleText);
  EXPECT_EQ(Screen().RowGlyphs(3), "║" + std::string(77, ' ') + "║");
  for (int row = 4; row <= 8; ++row) {
    EXPECT_EQ(Screen().At(1, row).code, 0xBA) << row;
    EXPECT_EQ(Screen().At(79, row).code, 0xBA) << row;
  }
  // RowText has one byte for a cell, unlike RowGlyphs, so substr counts columns here: the side
  // 0xBA and 15 characters make 16.
  EXPECT_EQ(Screen().RowText(6).substr(0, 16), "\xBA like to assist");
  EXPECT_EQ(Screen().RowText(7).substr(0, 13), "\xBA PO Box 0147");
  EXPECT_NE(Screen().RowText(7).find("555-01"), std::string::npos);
  EXPECT_NE(Screen().RowText(7).find("  2400 8 N 1 "), std::string::npos);
  EXPECT_EQ(Screen().RowGlyphs(8), "║" + std::string(77, ' ') + "║");
  EXPECT_EQ(Screen().RowGlyphs(9).rfind("╚", 0), 0U);
  EXPECT_EQ(Screen().RowGlyphs(9).size(), TopEdge.size());
  EXPECT_EQ(Screen().RowGlyphs(10), "");
  EXPECT_EQ(Screen().Row(), 10);
  EXPECT_EQ(Screen().Column(), 1);
}

TEST_F(RunScreen, CountZeroClearsTheNoticeScreenToBlue) {
  folder.Write("jobs.cfg", "0\r\n");
  ASSERT_EQ(Run({"jobs.cfg"}), 0);
  // Row 20 lies below the box, which ends in row 9, so it shows the colour the screen was cleared
  // to.
  EXPECT_EQ(Screen().At(40, 20).background, Blue);
  EXPECT_EQ(Screen().At(1, 1).foreground, White);
  EXPECT_EQ(Screen().Foreground(), LightGrey);
  EXPECT_EQ(Screen().Background(), Blue);
}

TEST_F(RunScreen, AJobThatRanLeavesTheNoticeScreenBlack) {
  folder.Write("A", "x\x13\x10");
  // The count comes first, then three lines for the job: source, target and a third line that may
  // also be empty.
  folder.Write("jobs.cfg", "1\r\nA\r\nB\r\nNNNNN\r\n");
  ASSERT_EQ(Run({"jobs.cfg"}), 0);
  EXPECT_EQ(Screen().At(40, 20).background, Black);
  EXPECT_EQ(Screen().At(2, 2).background, Blue);
}

TEST_F(RunScreen, StatusLineOfAShorterNameLeavesTheOldTail) {
  folder.Write("LONGNAME.SCR", "x");
  folder.Write("S", "y");
  WorkingDirectory inside(folder.Path());
  const LiveFileSystem files(std::nullopt);
  // Both calls write their status in row 8. "Processing " fills columns 1 to 11, so the S of the
  // second name replaces the L in column 12 and ONGNAME.SCR stays to its right.
  ConvertScreen(ScreenJob{"LONGNAME.SCR", "D1", ""}, files, console);
  ConvertScreen(ScreenJob{"S", "D2", ""}, files, console);
  EXPECT_EQ(Screen().RowGlyphs(8), "Processing SONGNAME.SCR");
  EXPECT_EQ(Screen().At(1, 8).foreground, Red);
  EXPECT_EQ(Screen().At(11, 8).foreground, Red);
  EXPECT_EQ(Screen().At(12, 8).foreground, Yellow);
  EXPECT_EQ(Screen().At(12, 8).background, Black);
  EXPECT_EQ(Screen().Column(), 13);
}

TEST_F(RunScreen, MissingLaterSourceFollowsThePreviousStatusLine) {
  folder.Write("S", "y");
  folder.Write("jobs.cfg", "2\r\nS\r\nD1\r\n\r\nGONE\r\nD2\r\n\r\n");
  ASSERT_EQ(Run({"jobs.cfg"}), 2);
  // The status line leaves the cursor in column 13, and the message carries on from there without
  // a line break or blank.
  EXPECT_EQ(Screen().RowGlyphs(8), "Processing SInput file GONEnot present.  Aborting!");
  EXPECT_EQ(Screen().At(13, 8).foreground, Yellow);
  EXPECT_EQ(console.BellsSounded(), 1);
  EXPECT_EQ(Screen().Row(), 9);
  EXPECT_EQ(folder.Read("D1"), "y");
  EXPECT_FALSE(folder.Has("D2"));
}

TEST_F(RunScreen, MissingFirstSourceIsReportedBelowTheTitleInWhiteOnBlue) {
  folder.Write("jobs.cfg", "1\r\nNOPE.SCR\r\nOUT.SCR\r\nNNNNN\r\n");
  ASSERT_EQ(Run({"jobs.cfg"}), 2);
  // No status line has been written yet, so the message lands right under the five title rows, in
  // their white on blue.
  EXPECT_EQ(Screen().RowGlyphs(6), "Input file NOPE.SCRnot present.  Aborting!");
  EXPECT_EQ(Screen().At(1, 6).foreground, White);
  EXPECT_EQ(Screen().At(1, 6).background, Blue);
  EXPECT_EQ(Screen().Foreground(), White);
  EXPECT_FALSE(folder.Has("OUT.SCR"));
}

TEST_F(RunScreen, CountThatIsNotANumberReportsAtTopOfTheClearedNoticeScreen) {
  folder.Write("A", "x");
  // A leading 3 is not enough: with letters after it the line is no count, and the run ends with
  // 106.
  folder.Write("jobs.cfg", "3jobs\r\nA\r\nB\r\nNNNNN\r\n");
  EXPECT_EQ(Run({"jobs.cfg"}), 106);
  EXPECT_EQ(Screen().RowGlyphs(1), "Runtime error 106 at 0001:0020.");
  EXPECT_EQ(Screen().RowGlyphs(2), "");
  EXPECT_EQ(Screen().At(1, 1).background, Blue);
  EXPECT_EQ(Screen().At(40, 20).background, Blue);
  EXPECT_FALSE(folder.Has("B"));
}

TEST_F(RunScreen, CountBeyondTheJobTableEndsTheRunBeforeAnyJob) {
  folder.Write("A", "x");
  std::string jobs = "11\r\n";
  // Eleven complete jobs with an existing source leave the count as the reason to stop; a missing
  // OUT0 shows that not even the first job ran.
  for (int i = 0; i < 11; ++i) {
    jobs += "A\r\nOUT" + std::to_string(i) + "\r\nNNNNN\r\n";
  }
  folder.Write("jobs.cfg", jobs);
  EXPECT_EQ(Run({"jobs.cfg"}), 201);
  EXPECT_EQ(Screen().RowGlyphs(6), "Runtime error 201 at 0001:0040.");
  EXPECT_FALSE(folder.Has("OUT0"));
}

TEST_F(RunScreen, FatalReportStandsWhereTheCursorIs) {
  folder.Write("A", "x");
  // The source exists but the target's folder does not, so the run fails after the status line.
  // "Processing A" takes 12 columns and the report starts in column 13.
  folder.Write("jobs.cfg", "1\r\nA\r\nno_such_folder/OUT\r\nNNNNN\r\n");
  EXPECT_EQ(Run({"jobs.cfg"}), 3);
  EXPECT_EQ(Screen().RowGlyphs(8), "Processing ARuntime error 003 at 0002:0020.");
  EXPECT_EQ(Screen().Row(), 9);
}

// The boxes the run draws, in a log as wide as the parameter (0: as the
// screen has them): the log must know each line of them as a box line, or
// a narrow terminal wraps it.
class BoxesInALog : public ::testing::TestWithParam<int> {
protected:
  static std::string Drawn(int width) {
    std::FILE* file = std::tmpfile();
    {
      // The inner scope ends the console before the file is read back, so anything it writes on
      // its way out is in the text too.
      Console console(std::make_unique<LogRenderer>(fileno(file), GlyphTable::Utf8(),
                                                    LogLayout{.width = width}));
      ShowTitleBox(console);
      ShowNoticeBox(console, 0);
      console.Finish();
    }
    std::string text;
    char chunk[4096];
    ssize_t got = 0;
    // Reading from an explicit offset, the length of the text so far, works wherever the writes
    // left the file position. Both 0 at the end and -1 on an error stop the loop.
    while ((got = ::pread(fileno(file), chunk, sizeof chunk, static_cast<off_t>(text.size()))) >
           0) {
      text.append(chunk, static_cast<std::size_t>(got));
    }
    std::fclose(file);
    return text;
  }

  // The glyphs of a UTF-8 line.
  static std::vector<std::string> Glyphs(const std::string& line) {
    std::vector<std::string> glyphs;
    for (const char byte : line) {
      // Bytes of the form 10xxxxxx continue a glyph, any other starts one: ║A is E2 95 91 41 and
      // gives two. The empty check keeps back() valid if a line opens with a continuation byte.
      if ((static_cast<unsigned char>(byte) & 0xC0U) != 0x80U || glyphs.empty()) {
        glyphs.emplace_back();
      }
      glyphs.back() += byte;
    }
    return glyphs;
  }
};

// The words of text rows, in order; a word is what stands between blanks.
template <typename Rows> std::vector<std::string> WordsOf(const Rows& rows) {
  std::vector<std::string> words;
  for (const auto& row : rows) {
    // The braces are needed: with parentheses this would declare a function instead of a stream.
    std::istringstream in{std::string(row)};
    for (std::string word; in >> word;) {
      words.push_back(word);
    }
  }
  return words;
}

std::string Joined(const std::vector<std::string>& words) {
  // Without the gaps, a word split over two rows equals the whole one: Conver and sion join to
  // Conversion.
  std::string all;
  for (const std::string& word : words) {
    all += word;
  }
  return all;
}

TEST_P(BoxesInALog, FillTheWidthWithTheirFrameAndEveryWordInOrder) {
  const int width = GetParam();
  // The box follows the log's width up to 79 and no further: 60 gives 60, while 0 and 120 give 79.
  const std::size_t boxWidth = width == 0 || width >= 79 ? 79 : static_cast<std::size_t>(width);
  const std::vector<std::string> lines = Lines(Drawn(width));
  // The title box, then the notice box, each from its top edge to its
  // bottom edge; the words inside each, as a row shows them.
  std::vector<std::vector<std::string>> boxes;
  bool open = false;
  for (const std::string& line : lines) {
    const std::vector<std::string> glyphs = Glyphs(line);
    ASSERT_EQ(glyphs.size(), boxWidth) << line;
    const std::string frame = glyphs.front() + glyphs.back();
    const bool top = frame == "╔╗";
    const bool bottom = frame == "╚╝";
    EXPECT_TRUE(top || bottom || frame == "║║") << line;
    for (std::size_t at = 1; at + 1 < glyphs.size() && (top || bottom); ++at) {
      ASSERT_EQ(glyphs[at], "═") << line;
    }
    // Here open still holds the state before this line. A top edge must come exactly when no box
    // is open, so stray rows between boxes fail, as does a second top edge inside one.
    EXPECT_EQ(top, !open) << line;
    if (top) {
      boxes.emplace_back();
    } else if (bottom) {
      open = false;
    } else if (!boxes.empty()) {
      std::string inside;
      for (std::size_t at = 1; at + 1 < glyphs.size(); ++at) {
        inside += glyphs[at];
      }
      boxes.back().push_back(inside);
    }
    open = open || top;
  }
  EXPECT_FALSE(open) << Drawn(width);
  ASSERT_EQ(boxes.size(), 2U) << Drawn(width);
  // No word is cut off: each is there, in the order the screen has them,
  // even where a word is wider than the box and goes on over two rows.
  EXPECT_EQ(Joined(WordsOf(boxes[0])), Joined(WordsOf(TitleBoxRows))) << Drawn(width);
  EXPECT_EQ(Joined(WordsOf(boxes[1])), Joined(WordsOf(NoticeBoxRows))) << Drawn(width);
  // At 8 and 11 a word may be split, so only the joined letters count there. From 14 on, with 12
  // glyphs between the sides, the words must be whole.
  if (width == 0 || width >= 14) {
    EXPECT_EQ(WordsOf(boxes[0]), WordsOf(TitleBoxRows)) << Drawn(width);
    EXPECT_EQ(WordsOf(boxes[1]), WordsOf(NoticeBoxRows)) << Drawn(width);
  }
  // Where every row holds its words, the rows stay as the screen has them.
  if (width == 0 || width >= 78) {
    // A box of 78 has 76 glyphs between its sides, one fewer than on the screen, and still no row
    // may be broken in two.
    EXPECT_EQ(boxes[0].size(), TitleBoxRows.size());
    EXPECT_EQ(boxes[1].size(), NoticeBoxRows.size());
  }
  // A text row keeps its words as far as the width lets it.
  ASSERT_GE(lines.size(), 2U);
  if (width == 0 || width >= 20) {
    // The full name takes 27 glyphs and fits the 28 inside a box of 30. A box of 20 has 18 inside,
    // enough for the first 14 but not for "(OPEN" as well.
    EXPECT_NE(lines[1].find(width == 20 ? "Quillon! v2.61" : "Quillon! v2.61 (OPEN HOUSE)"),
              std::string::npos)
        << lines[1];
  }
}

INSTANTIATE_TEST_SUITE_P(Widths, BoxesInALog,
                         ::testing::Values(0, 8, 11, 14, 20, 30, 40, 60, 72, 78, 79, 120));

} // namespace
} // namespace qn::testing
