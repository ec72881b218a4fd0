/*
 * Runs the program with --check on small job files in a fresh folder and holds the findings it
 * prints against a table. Each row sets up its screens, gives the bytes of jobs.cfg and lists
 * texts that have to follow "Warning: ", texts that have to follow "Note: " and texts that may not
 * appear. One test body plays every row: it calls the row's setup, writes the job file, runs the
 * check once and searches the output. No conversion is run, so the sizes and offsets in the rows
 * are worked out from the bytes the setup writes.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "program_runner.h"
#include "temp_folder.h"

namespace qn::testing {
namespace {

// A screen whose copy ends at its marker, with little after it.
const std::string Screen = std::string(130, 'c') + "\x13\x10\r\n";

// The usual setup of a row: two screens of 134 bytes, with the marker at offset 130, in the second
// 128-byte block. Only CR LF follows it, too little for a finding about a lost tail. Rows that use
// MENU.BBS or NEWS.BBS without writing them rely on this.
void Screens(const TempFolder& folder) {
  folder.Write("MENU.BBS", Screen);
  folder.Write("NEWS.BBS", Screen);
}

// A field of a SAUCE record, padded as editors pad it.
std::string Field(const std::string& text, std::size_t width, char pad = ' ') {
  std::string field = text;
  field.resize(width, pad);
  return field;
}

// The record an ANSI art editor appends, with its comment lines, the 0x1A
// before them and NUL bytes in its binary fields, as such records have.
std::string Sauce(int commentLines, char pad = ' ') {
  // The 0x1A counts as part of what the check reports: with no comment lines the result is 1 + 128
  // = 129 bytes, and with two it is 1 + 5 + 2 * 64 + 128 = 262. Both sums stand in the expected
  // texts, so a change of any width here changes those rows.
  std::string block = "\x1a";
  if (commentLines > 0) {
    block += "COMNT";
    for (int line = 0; line < commentLines; ++line) {
      block += Field("drawn for the board", 64);
    }
  }
  // These fields take 7 + 35 + 20 + 20 + 8 + 4 + 2 + 8 = 104 bytes. The NUL runs are built with a
  // count, because a plain literal would end at its first NUL.
  std::string record = "SAUCE00" + Field("Main menu", 35, pad) + Field("sysop", 20, pad) +
                       Field("ACiD", 20, pad) + "20261222" + std::string(4, '\0') + "\x01\x01" +
                       std::string(8, '\0');
  // The byte at offset 104 of the record holds the number of comment lines and has to agree with
  // the COMNT block written above. It is a single byte, and 23 NUL bytes then fill the record to
  // 128.
  record.push_back(static_cast<char>(commentLines));
  record += std::string(23, '\0');
  return block + record;
}

// 22 bytes long: 7 for the first colour sequence, 9 for the words, 4 for the reset and 2 for CR
// LF. A marker put straight after it therefore stands at offset 22.
const std::string Art = "\x1b[1;33mMain menu\x1b[0m\r\n";

// What the check must say of one job file: each text after "Warning: " or
// after "Note: ", and never after the other; and texts it must not say at
// all.
struct FindingCase {
  // Names the test as well as the row, so it has to be unique in the table and made of letters and
  // digits, as GoogleTest asks.
  const char* name;
  // A plain function pointer: the lambdas in the table turn into one only as long as they capture
  // nothing.
  void (*setUp)(const TempFolder& folder);
  std::string jobFile;
  std::vector<std::string> warnings;
  std::vector<std::string> notes;
  // Matched anywhere in the output and without a label, so a short text such as "SAUCE" rules out
  // each mention of it. The default lets a row leave the list off.
  std::vector<std::string> notSaid = {};
};

// GoogleTest finds this by argument-dependent lookup when it prints a parameter; without it the
// row would be shown as raw bytes.
void PrintTo(const FindingCase& c, std::ostream* out) {
  *out << c.name;
}

class CheckFindingKinds : public ::testing::TestWithParam<FindingCase> {
protected:
  // GoogleTest builds a new fixture for each test, so no row sees the files of another.
  TempFolder folder;
};

TEST_P(CheckFindingKinds, WarnOfTrapsAndNoteTheRest) {
  const FindingCase& c = GetParam();
  c.setUp(folder);
  folder.Write("jobs.cfg", c.jobFile);
  const ProgramResult check = RunProgram(folder.Path(), {"--check", "jobs.cfg"});
  const std::string& said = check.output;
  for (const std::string& warning : c.warnings) {
    // The leading line feed ties the label to the start of a line, so the same words inside
    // another sentence do not count.
    EXPECT_NE(said.find("\nWarning: " + warning), std::string::npos) << warning << "\n" << said;
    // A finding printed under both labels would pass the search above; this one makes the label
    // exclusive.
    EXPECT_EQ(said.find("\nNote: " + warning), std::string::npos) << warning << "\n" << said;
  }
  for (const std::string& note : c.notes) {
    EXPECT_NE(said.find("\nNote: " + note), std::string::npos) << note << "\n" << said;
    EXPECT_EQ(said.find("\nWarning: " + note), std::string::npos) << note << "\n" << said;
  }
  for (const std::string& part : c.notSaid) {
    EXPECT_EQ(said.find(part), std::string::npos) << part << "\n" << said;
  }
  // The findings stand together after the jobs, warnings first, and the
  // result is the last line.
  const std::size_t firstNote = said.find("\nNote: ");
  // Comparing the last warning with the first note is enough to show that no warning follows any
  // note. With either kind absent there is no order to compare.
  const std::size_t lastWarning = said.rfind("\nWarning: ");
  if (firstNote != std::string::npos && lastWarning != std::string::npos) {
    EXPECT_LT(lastWarning, firstNote) << said;
  }
  // The output ends in a line feed at size - 1, so the search from size - 2 finds the line feed
  // before the last line. That has to be the very one in front of "Result: ".
  EXPECT_EQ(said.rfind("\nResult: "), said.rfind('\n', said.size() - 2)) << said;
}

// The numbers in the texts follow from the bytes: "0123456789" with YYYYN grows to 10 + 3 + 4 = 17
// bytes, then to 20, because the second run puts three more codes before the three it finds.
// Literals such as "\xBF" and "1" are kept apart because a hexadecimal escape would take the 1 as
// a further digit, and the UTF-16 row passes its length 8 since its text holds NUL bytes.
INSTANTIATE_TEST_SUITE_P(
    JobFiles, CheckFindingKinds,
    ::testing::Values(
        // Today's traps of the job file stay warnings.
        FindingCase{"FieldCutAtItsLimit",
                    Screens,
                    "1\r\nMENU.BBS\r\nMENU.OUT\r\nNNNNNN\r\n",
                    {"job 1's letters line is cut at 5 characters: the run uses \"NNNNN\" of "
                     "\"NNNNNN\"."},
                    {}},
        FindingCase{"ByteOrderMarkBeforeTheCount",
                    Screens,
                    "\xEF\xBB\xBF"
                    "1\r\nMENU.BBS\r\nMENU.OUT\r\nNNNNN\r\n",
                    {"the job file starts with a UTF-8 byte-order mark, which the run reads as "
                     "part of the count: save it without one."},
                    {}},
        FindingCase{"Utf16Text",
                    Screens,
                    std::string("\xFF\xFE"
                                "1\0\r\0\n\0",
                                8),
                    {"the job file is UTF-16 text, which the run reads byte by byte: save it as "
                     "plain ASCII text."},
                    {}},
        FindingCase{"LettersOtherThanYAndN",
                    Screens,
                    "1\r\nMENU.BBS\r\nMENU.OUT\r\nNNNJN\r\n",
                    {"job 1's letters \"NNNJN\" hold \"J\""},
                    {}},
        FindingCase{"LinesAfterTheLastJob",
                    Screens,
                    "1\r\nMENU.BBS\r\nMENU.OUT\r\nNNNNN\r\nNEWS.BBS\r\n",
                    {"lines after the last job are not read, starting with \"NEWS.BBS\""},
                    {}},
        FindingCase{"EndByteInTheJobFile",
                    Screens,
                    "1\r\nMENU.BBS\r\nMENU.OUT\r\nNN\x1aNN\r\n",
                    {"job 1's letters line (line 4) holds a 0x1A"},
                    {}},
        FindingCase{"BlankAtTheEndOfAName",
                    Screens,
                    "1\r\nMENU.BBS\r\nMENU.OUT \r\nNNNNN\r\n",
                    {"job 1's destination \"MENU.OUT \" ends with a blank or a tab"},
                    {}},
        FindingCase{"BackslashInAName",
                    Screens,
                    "1\r\nMENU.BBS\r\nOUT\\MENU.OUT\r\nNNNNN\r\n",
                    {"job 1's destination \"OUT\\x5CMENU.OUT\" holds a \\"},
                    {}},
        FindingCase{"TwoJobsWriteOneFile",
                    Screens,
                    "2\r\nMENU.BBS\r\nBOTH.OUT\r\nNNNNN\r\nNEWS.BBS\r\nBOTH.OUT\r\nNNNNN\r\n",
                    {"job 1 and job 2 both write \"BOTH.OUT\", and no job reads it in between"},
                    {}},
        FindingCase{"ReadBeforeALaterJobWritesIt",
                    Screens,
                    "2\r\nMENU.OUT\r\nMENU.TWO\r\nNNNNN\r\nMENU.BBS\r\nMENU.OUT\r\nNNNNN\r\n",
                    {"job 1's source \"MENU.OUT\" is job 2's destination: job 1 reads it before "
                     "job 2 writes it"},
                    {}},
        FindingCase{"ScreenWithHardLinksInPlace",
                    [](const TempFolder& folder) {
                      Screens(folder);
                      // Raises the link count of MENU.BBS to 2, the number the warning gives.
                      std::filesystem::create_hard_link(folder / "MENU.BBS", folder / "MENU.LNK");
                    },
                    "1\r\nMENU.BBS\r\nMENU.BBS\r\nNNNNN\r\n",
                    {"job 1's screen \"MENU.BBS\" has 2 names (hard links)"},
                    {}},
        FindingCase{"LooksLikeAProgram",
                    [](const TempFolder& folder) {
                      // 302 bytes without a marker. The warning about "MZ" takes the place of the
                      // remark about the missing end marker, which the row rules out.
                      folder.Write("PROG.EXE", "MZ" + std::string(300, 'x'));
                    },
                    "1\r\nPROG.EXE\r\nPROG.OUT\r\nNNNNN\r\n",
                    {"job 1's source \"PROG.EXE\" starts like a program (\"MZ\")"},
                    {},
                    {"has no end marker"}},
        FindingCase{
            "ManyNulBytes",
            [](const TempFolder& folder) { folder.Write("DATA.BIN", std::string(300, '\0')); },
            "1\r\nDATA.BIN\r\nDATA.OUT\r\nNNNNN\r\n",
            {"job 1's source \"DATA.BIN\" holds many NUL bytes"},
            {},
            {"has no end marker"}},
        FindingCase{"SecondRunWouldChangeIt",
                    [](const TempFolder& folder) { folder.Write("MENU.BBS", "0123456789"); },
                    "1\r\nMENU.BBS\r\nMENU.BBS\r\nYYYYN\r\n",
                    {"job 1 converts \"MENU.BBS\" in place, and a second run would change it "
                     "again (17 bytes, then 20)"},
                    {}},
        // A tail that the copy leaves out is lost for good where the source
        // goes: in place, or deleted by letter 5.
        FindingCase{"TailLostInPlace",
                    [](const TempFolder& folder) {
                      // 1000 + 2 + 99000 = 100002 bytes. The marker at offset 1000 lies inside the
                      // block from 896 to 1023, so the copy stops there and 1000 bytes remain.
                      folder.Write("USERS.DAT",
                                   std::string(1000, 'u') + "\x13\x10" + std::string(99000, 'x'));
                    },
                    "1\r\nUSERS.DAT\r\nUSERS.DAT\r\nNNNNN\r\n",
                    {"job 1 converts \"USERS.DAT\" in place, and the copy ends at the end marker "
                     "at offset 1000: the 99000 bytes after it are lost for good, and the "
                     "100002-byte file becomes 1000 bytes."},
                    {}},
        FindingCase{"TailLostWithLetterFive",
                    [](const TempFolder& folder) {
                      // The tail counts from behind the marker, so the CR LF of Screen belongs to
                      // it: 2 + 200 = 202 bytes.
                      folder.Write("NEWS.BBS", Screen + std::string(200, 'x'));
                    },
                    "1\r\nNEWS.BBS\r\nNEWS.OUT\r\nNNNNY\r\n",
                    {"job 1 deletes its source \"NEWS.BBS\" (letter 5), and the copy ends at the "
                     "end marker at offset 130: the 202 bytes after it are lost for good"},
                    {}},
        FindingCase{"TailLostAfterAnEndByteAtABlockEdge",
                    [](const TempFolder& folder) {
                      // The 0x1A ends the copy here because it is the first byte of a block: 256
                      // is twice 128. The tail of 300 bytes starts behind it.
                      folder.Write("MENU.BBS",
                                   std::string(256, 'm') + "\x1a" + std::string(300, 'x'));
                    },
                    "1\r\nMENU.BBS\r\nMENU.BBS\r\nNNNNN\r\n",
                    {"job 1 converts \"MENU.BBS\" in place, and the copy ends at the 0x1A after "
                     "block 2 (offset 256): the 300 bytes after it are lost for good"},
                    {}},
        FindingCase{
            "TailWithASauceRecordLost",
            [](const TempFolder& folder) { folder.Write("ART.ANS", Art + "\x13\x10" + Sauce(0)); },
            "1\r\nART.ANS\r\nART.ANS\r\nNNNNN\r\n",
            {"job 1 converts \"ART.ANS\" in place, and the copy ends at the end marker at "
             "offset 22: the 129 bytes after it, a SAUCE record among them, are lost for "
             "good"},
            {},
            {"Note: job 1's source \"ART.ANS\" ends in a SAUCE record"}},
        // A block or less after the end is an editor's leftover; and a copy
        // keeps its source.
        FindingCase{"ABlockAfterTheMarkerIsNotWarnedOf",
                    [](const TempFolder& folder) {
                      // Exactly 128 bytes follow the marker, and that draws no warning. The SAUCE
                      // row before this one has 129 and is warned of, so the two hold the limit
                      // from both sides.
                      folder.Write("MENU.BBS",
                                   std::string(300, 'm') + "\x13\x10" + std::string(128, 'x'));
                    },
                    "1\r\nMENU.BBS\r\nMENU.BBS\r\nNNNNN\r\n",
                    {},
                    {},
                    {"lost for good"}},
        FindingCase{"ACopyLosesNoTail",
                    [](const TempFolder& folder) {
                      // The 9000 bytes are far more than a block, so it is the separate
                      // destination and letter 5 at N that keep the warning away.
                      folder.Write("USERS.DAT",
                                   std::string(1000, 'u') + "\x13\x10" + std::string(9000, 'x'));
                    },
                    "1\r\nUSERS.DAT\r\nUSERS.OUT\r\nNNNNN\r\n",
                    {},
                    {},
                    {"lost for good"}},
        // Source and destination the wrong way round: the screen is written
        // over with its old copy.
        FindingCase{"ExistingFileWrittenOver",
                    [](const TempFolder& folder) {
                      Screens(folder);
                      // A non-empty source for the job. The destination is the NEWS.BBS that
                      // Screens wrote, which gives the 134 bytes in the warning.
                      folder.Write("NEWS.OUT", "an old copy\r\n");
                    },
                    "1\r\nNEWS.OUT\r\nNEWS.BBS\r\nNNNNN\r\n",
                    {"job 1 writes over \"NEWS.BBS\", an existing file of 134 bytes: what it holds "
                     "now is lost."},
                    {}},
        FindingCase{"EmptyFileOrDeviceWrittenOver",
                    [](const TempFolder& folder) {
                      Screens(folder);
                      // Zero bytes: there is nothing to lose by writing over it, so no warning is
                      // due, though the file exists.
                      folder.Write("EMPTY.OUT", "");
                    },
                    "2\r\nMENU.BBS\r\nEMPTY.OUT\r\nNNNNN\r\nNEWS.BBS\r\n/dev/null\r\nNNNNN\r\n",
                    {},
                    {},
                    {"writes over \"EMPTY.OUT\", an existing", "writes over \"/dev/null\", an"}},
        // What an earlier job wrote and a later one read: a chain, noted.
        FindingCase{"ChainWritesOverWhatWasRead",
                    Screens,
                    "3\r\nMENU.BBS\r\nSTEP.OUT\r\nNNNNN\r\nSTEP.OUT\r\nMENU.TWO\r\nNNNYN\r\n"
                    "NEWS.BBS\r\nSTEP.OUT\r\nNNNNN\r\n",
                    {},
                    {"job 2's source \"STEP.OUT\" is job 1's destination: job 2 reads what job 1 "
                     "wrote"},
                    {"writes over \"STEP.OUT\", an existing"}},
        FindingCase{"MarkerAcrossABlockEdge",
                    [](const TempFolder& folder) {
                      // The 0x13 is byte 127, the last of block 1, and the 0x10 is byte 128, the
                      // first of block 2. The run looks for the pair inside one block, so it
                      // copies on.
                      folder.Write("MENU.BBS",
                                   std::string(127, 'm') + "\x13\x10" + std::string(200, 'x'));
                    },
                    "1\r\nMENU.BBS\r\nMENU.OUT\r\nNNNNN\r\n",
                    {"job 1's source \"MENU.BBS\" holds 0x13 0x10 across a block edge at offset "
                     "127 (the 0x13 ends block 1), which the run does not take for the end marker: "
                     "the copy goes on past it."},
                    {},
                    {"has no end marker"}},
        // Why a second in-place run changes the screen, as found by running
        // the filter a second time.
        FindingCase{"SecondRunFindsCodesOutOfTheLastBlock",
                    [](const TempFolder& folder) {
                      // 178 bytes. The first run drops the ten 0x02 of block 1 and keeps the ten
                      // 0x0C of the last block, which leaves 168. The 118 letters and the ten 0x0C
                      // now fill block 1 exactly, no longer the last, so the second run drops
                      // those ten and leaves 158.
                      folder.Write("MENU.BBS", std::string(10, '\x02') + std::string(118, 'm') +
                                                   std::string(10, '\x0c') + std::string(40, 'n'));
                    },
                    "1\r\nMENU.BBS\r\nMENU.BBS\r\nNNNNN\r\n",
                    {"job 1 converts \"MENU.BBS\" in place, and a second run would change it "
                     "again (168 bytes, then 158): the last block keeps its codes, and a second "
                     "run's filter drops 10 of them from a block that is no longer the last; run "
                     "such a job once."},
                    {}},
        FindingCase{
            "SecondRunMissesTheAddedMarker",
            [](const TempFolder& folder) { folder.Write("MENU.BBS", std::string(127, 'm')); },
            "1\r\nMENU.BBS\r\nMENU.BBS\r\nNNNYN\r\n",
            {"job 1 converts \"MENU.BBS\" in place, and a second run would change it "
             "again (131 bytes, then 135): the end marker that letter 4 adds lands across "
             "a block edge at offset 127, where a second run does not take it for one and "
             "adds another; run such a job once."},
            {}},
        FindingCase{"SecondRunEndsEarlier",
                    [](const TempFolder& folder) {
                      // 229 bytes, with the marker split over offsets 127 and 128. Dropping the
                      // 0x02 leaves 228 and moves the pair to 126 and 127, inside block 1, where
                      // the second run does take it for the end and keeps 126 bytes.
                      folder.Write("MENU.BBS", "\x02" + std::string(126, 'm') + "\x13\x10" +
                                                   std::string(100, 'n'));
                    },
                    "1\r\nMENU.BBS\r\nMENU.BBS\r\nNNNNN\r\n",
                    {"job 1's source \"MENU.BBS\" holds 0x13 0x10 across a block edge at offset "
                     "127",
                     "job 1 converts \"MENU.BBS\" in place, and a second run would change it "
                     "again (228 bytes, then 126): a second run's copy ends earlier, at the end "
                     "marker at offset 126; run such a job once."},
                    {}},
        // Information only.
        FindingCase{"TextScreenWithoutAnEndMarker",
                    [](const TempFolder& folder) {
                      folder.Write("ART.ANS", std::string(500, 'a') + "\x1b[0m\r\n");
                    },
                    "1\r\nART.ANS\r\nART.OUT\r\nNNNNN\r\n",
                    {},
                    {"job 1's source \"ART.ANS\" has no end marker 0x13 0x10: the whole file is "
                     "copied."},
                    {"it may not be a screen"}},
        FindingCase{"JobReadsAnEarlierJobsDestination",
                    Screens,
                    "2\r\nMENU.BBS\r\nMENU.OUT\r\nNNNNN\r\nMENU.OUT\r\nMENU.TWO\r\nNNNYN\r\n",
                    {},
                    {"job 2's source \"MENU.OUT\" is job 1's destination: job 2 reads what job 1 "
                     "wrote; order matters."}},
        FindingCase{"SauceRecordKept",
                    [](const TempFolder& folder) { folder.Write("ART.ANS", Art + Sauce(2)); },
                    "1\r\nART.ANS\r\nART.OUT\r\nNNNYN\r\n",
                    {},
                    {"job 1's source \"ART.ANS\" ends in a SAUCE record (title \"Main menu\", "
                     "author \"sysop\", group \"ACiD\"): the copy keeps its 262 bytes (its 2 "
                     "comment lines and the 0x1A before them included), which callers will see "
                     "as text.",
                     "job 1's source \"ART.ANS\" has no end marker 0x13 0x10"},
                    {"many NUL bytes"}},
        // An earlier job's result is read from what the check foresees it
        // writes, its end too.
        FindingCase{"SauceRecordInAnEarlierJobsResult",
                    [](const TempFolder& folder) { folder.Write("ART.ANS", Art + Sauce(0)); },
                    "2\r\nART.ANS\r\nART.OUT\r\nNNNNN\r\nART.OUT\r\nART.TWO\r\nNNNNN\r\n",
                    {},
                    {"job 1's source \"ART.ANS\" ends in a SAUCE record",
                     "job 2's source \"ART.OUT\" ends in a SAUCE record (title \"Main menu\", "
                     "author \"sysop\", group \"ACiD\"): the copy keeps its 129 bytes"}},
        // Its NUL bytes are the record's, not the screen's.
        FindingCase{"SauceRecordPaddedWithNulBytes",
                    [](const TempFolder& folder) { folder.Write("ART.ANS", Art + Sauce(0, '\0')); },
                    "1\r\nART.ANS\r\nART.OUT\r\nNNNNN\r\n",
                    {},
                    {"job 1's source \"ART.ANS\" ends in a SAUCE record (title \"Main menu\", "
                     "author \"sysop\", group \"ACiD\"): the copy keeps its 129 bytes (the 0x1A "
                     "before it included)"},
                    {"many NUL bytes"}},
        // The copy stops before it: nothing of it reaches the callers.
        FindingCase{
            "SauceRecordAfterTheMarker",
            [](const TempFolder& folder) { folder.Write("ART.ANS", Art + "\x13\x10" + Sauce(1)); },
            "1\r\nART.ANS\r\nART.OUT\r\nNNNNN\r\n",
            {},
            {},
            {"SAUCE", "many NUL bytes", "lost for good"}}),
    [](const auto& tested) { return std::string(tested.param.name); });

} // namespace
} // namespace qn::testing
