#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "io/chunk_stream.h"
#include "io/stop.h"
#include "io/text_reader.h"
#include "run/job_file.h"

namespace qn {
namespace {

struct ReadFile {
  // Members are initialised in declaration order, so bytes must stay declared before source, and
  // source before reader: Span() looks into bytes, and the reader is built on the source.
  explicit ReadFile(std::string text) : bytes(std::move(text)), source(Span()), reader(source) {}
  std::span<const unsigned char> Span() const {
    // The view points into the string's own buffer, so bytes must not change while the view is in
    // use.
    return {reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()};
  }
  std::string bytes;
  MemoryChunkSource source;
  TextReader reader;
};

struct CountCase {
  const char* name;
  std::string text;
  int count;
  // 0 when the token is accepted. In the malformed cases this is InvalidNumericFormat and count is
  // 0.
  int heldBack;
  // The file holds no count at all.
  bool none = false;
};

class JobCountForms : public ::testing::TestWithParam<CountCase> {};

TEST_P(JobCountForms, ReadsCountAndHeldBackError) {
  const CountCase& c = GetParam();
  ReadFile file(c.text);
  const JobCount result = ReadJobCount(file.reader);
  EXPECT_EQ(result.count, c.count);
  EXPECT_EQ(result.heldBackError, c.heldBack);
  // Count and error alone cannot tell "0" from an empty file, since both give 0 and 0; this flag
  // separates them.
  EXPECT_EQ(result.none, c.none);
}

// Hex may fill all 32 bits, so $FFFFFFFF reads as -1, while decimal stops at 2147483647 and
// 2147483648 is refused. Hex width is judged by value, not by digit count: twelve digits ending in
// 5 pass, but $100000000 needs 33 bits. The literals holding \x1A are split because a hex escape
// would otherwise swallow the digit after it.
INSTANTIATE_TEST_SUITE_P(
    Tokens, JobCountForms,
    ::testing::Values(CountCase{"Plain", "3\r\n", 3, 0},
                      CountCase{"WordsAfter", "3 screens to do\r\n", 3, 0},
                      CountCase{"TabAfter", "3\tjobs\r\n", 3, 0},
                      CountCase{"LettersStuck", "3jobs\r\n", 0, InvalidNumericFormat},
                      CountCase{"LeadingBlankLines", "\r\n  \r\n\t 2\r\n", 2, 0},
                      CountCase{"Hex", "$A\r\n", 10, 0}, CountCase{"HexLowerCase", "$a\r\n", 10, 0},
                      CountCase{"HexLeadingZeros", "$000000000005\r\n", 5, 0},
                      CountCase{"HexTooWide", "$100000000\r\n", 0, InvalidNumericFormat},
                      CountCase{"HexTopBitIsNegative", "$FFFFFFFF\r\n", -1, 0},
                      CountCase{"NegatedHex", "-$2\r\n", -2, 0}, CountCase{"Plus", "+4\r\n", 4, 0},
                      CountCase{"Minus", "-4\r\n", -4, 0}, CountCase{"Zero", "0\r\n", 0, 0},
                      CountCase{"SignAlone", "-\r\n", 0, InvalidNumericFormat},
                      CountCase{"DollarAlone", "$\r\n", 0, InvalidNumericFormat},
                      CountCase{"DecimalOver32Bits", "2147483648\r\n", 0, InvalidNumericFormat},
                      CountCase{"Word", "three\r\n", 0, InvalidNumericFormat},
                      // Only 32 bytes of a token count: the digits after them are dropped,
                      // the rest of the token is consumed.
                      CountCase{"LongTokenCut", std::string(31, '0') + "7" + "99999\r\n", 7, 0},
                      CountCase{"EmptyFile", "", 0, 0, true},
                      CountCase{"OnlyBlanks", " \r\n\r\n", 0, 0, true},
                      CountCase{"EndOfFileByteFirst",
                                "\x1A"
                                "5\r\n",
                                0, 0, true},
                      CountCase{"EndOfFileByteEndsToken",
                                "5\x1A"
                                "0\r\n",
                                5, 0},
                      CountCase{"CountWithoutLineEnd", "1", 1, 0}),
    [](const auto& tested) { return std::string(tested.param.name); });

// These numbers are valid 32-bit tokens, so they pass the format check and fail the narrower
// range. For example, $8000 is 32768, one above the highest accepted count.
TEST(JobCount, NumberOutside16BitsEndsTheRunWithRangeError) {
  for (const char* text : {"32768\r\n", "-32769\r\n", "$8000\r\n", "-$80000000\r\n"}) {
    ReadFile file(text);
    try {
      ReadJobCount(file.reader);
      // Reached only when nothing was thrown. It records a failure without leaving the loop, so
      // the remaining texts are still tried.
      ADD_FAILURE() << "no failure for " << text;
    } catch (const Stop& failure) {
      EXPECT_EQ(failure.errorNumber, RangeCheckError) << text;
    }
  }
  // The exact limits of the 16-bit range must be accepted.
  for (const char* text : {"32767\r\n", "-32768\r\n"}) {
    ReadFile file(text);
    EXPECT_NO_THROW(ReadJobCount(file.reader)) << text;
  }
}

// The number of jobs comes from the caller, not from the count in the text, so a test decides how
// many slots are filled even if the file runs short.
std::vector<ScreenJob> ReadJobs(const std::string& text, int jobs) {
  ReadFile file(text);
  // The result is dropped, but the call is needed: without it the count line would be read as the
  // first job's source.
  ReadJobCount(file.reader);
  std::vector<ScreenJob> read(static_cast<std::size_t>(jobs));
  for (ScreenJob& slot : read) {
    ReadJob(file.reader, slot);
  }
  return read;
}

void ExpectJob(const ScreenJob& job, const std::string& source, const std::string& dest,
               const std::string& letters) {
  EXPECT_EQ(job.SourceName, source);
  EXPECT_EQ(job.DestName, dest);
  EXPECT_EQ(job.OptionLetters, letters);
}

TEST(JobLines, ThreeLinesPerJobInOrder) {
  const auto jobs = ReadJobs("2\r\nSCREENS\\MENU.SCR\r\nSCREENS\\MENU.SCR\r\nNNNYN\r\n"
                             "INCOMING\\NEWS.SCR\r\nSCREENS\\NEWS.SCR\r\nYNNYY\r\n",
                             2);
  ExpectJob(jobs[0], "SCREENS\\MENU.SCR", "SCREENS\\MENU.SCR", "NNNYN");
  ExpectJob(jobs[1], "INCOMING\\NEWS.SCR", "SCREENS\\NEWS.SCR", "YNNYY");
}

// The name is cut from 70 to 64 characters and the letters from 7 to 5. DEST landing in its own
// field shows that the six surplus characters were discarded and not taken as the next line.
TEST(JobLines, OverLongLinesAreCutAndTheirRestSkipped) {
  const std::string longName(70, 'S');
  const auto jobs = ReadJobs("1\r\n" + longName + "\r\nDEST\r\nYNYNYNY\r\n", 1);
  ExpectJob(jobs[0], std::string(64, 'S'), "DEST", "YNYNY");
}

// Blank lines are skipped only before the count. Here one uses up the destination's turn, so "yn"
// still lands in the letters, with its lower case kept.
TEST(JobLines, BlankLineBetweenJobLinesIsAnEmptyField) {
  const auto jobs = ReadJobs("1\r\nSRC\r\n\r\nyn\r\n", 1);
  ExpectJob(jobs[0], "SRC", "", "yn");
}

TEST(JobLines, CarriageReturnAloneEndsALine) {
  const auto jobs = ReadJobs("1\rSRC\rDST\ryn\r", 1);
  ExpectJob(jobs[0], "SRC", "DST", "yn");
}

// A job file as each editor saves it reads as the same jobs: a LF alone
// ends a line as a CR alone does, and CR LF is one line end. Each file is
// read beside its CR LF twin, and both must give the jobs written out.
struct LineEndCase {
  const char* name;
  std::string text;
  std::string crLfTwin;
  // Expected result for both texts; its size also sets how many jobs are read.
  std::vector<ScreenJob> jobs;
};

// All six fields differ, so a swapped or shifted line shows up in the comparison.
const std::vector<ScreenJob> TwoJobs = {{"MENU.BBS", "MENU.OUT", "NNNYN"},
                                        {"NEWS.BBS", "NEWS.OUT", "YNNNY"}};
const std::string TwoJobsCrLf =
    "2\r\nMENU.BBS\r\nMENU.OUT\r\nNNNYN\r\nNEWS.BBS\r\nNEWS.OUT\r\nYNNNY\r\n";

class LineEnds : public ::testing::TestWithParam<LineEndCase> {};

// Flattens jobs to plain strings, three per job in file order, so they can be compared and printed
// without any operator on ScreenJob.
std::vector<std::string> FieldsOf(const std::vector<ScreenJob>& jobs) {
  std::vector<std::string> fields;
  for (const ScreenJob& job : jobs) {
    fields.insert(fields.end(), {job.SourceName, job.DestName, job.OptionLetters});
  }
  return fields;
}

TEST_P(LineEnds, ReadAsTheCrLfTwin) {
  const LineEndCase& c = GetParam();
  const int count = static_cast<int>(c.jobs.size());
  // Both texts are checked against the written-out jobs and not against each other, so a mistake
  // common to both still fails.
  EXPECT_EQ(FieldsOf(ReadJobs(c.text, count)), FieldsOf(c.jobs));
  EXPECT_EQ(FieldsOf(ReadJobs(c.crLfTwin, count)), FieldsOf(c.jobs));
}

// In the LF CR case the first CR makes the source empty, MENU.BBS becomes the destination and the
// next CR empties the letters. In the chunk case 1 + 61 + 2 + 63 bytes make 127, which puts the CR
// at byte 128.
INSTANTIATE_TEST_SUITE_P(
    Files, LineEnds,
    ::testing::Values(
        LineEndCase{"CrLf", TwoJobsCrLf, TwoJobsCrLf, TwoJobs},
        LineEndCase{"Lf", "2\nMENU.BBS\nMENU.OUT\nNNNYN\nNEWS.BBS\nNEWS.OUT\nYNNNY\n", TwoJobsCrLf,
                    TwoJobs},
        LineEndCase{"Cr", "2\rMENU.BBS\rMENU.OUT\rNNNYN\rNEWS.BBS\rNEWS.OUT\rYNNNY\r", TwoJobsCrLf,
                    TwoJobs},
        LineEndCase{"Mixed", "2\nMENU.BBS\r\nMENU.OUT\rNNNYN\nNEWS.BBS\rNEWS.OUT\r\nYNNNY\n",
                    TwoJobsCrLf, TwoJobs},
        // A job appended with echo to a CR LF file.
        LineEndCase{"LfJobAfterCrLfJob",
                    "2\r\nMENU.BBS\r\nMENU.OUT\r\nNNNYN\r\nNEWS.BBS\nNEWS.OUT\nYNNNY\n",
                    TwoJobsCrLf, TwoJobs},
        // A LF inside what a CR LF file holds as one line ends the field.
        LineEndCase{"LfInsideAFieldOfACrLfFile",
                    "1\r\nMENU.BBS\nMENU.OUT\r\nNNNYN\r\n",
                    "1\r\nMENU.BBS\r\nMENU.OUT\r\nNNNYN\r\n",
                    {{"MENU.BBS", "MENU.OUT", "NNNYN"}}},
        LineEndCase{"LfWithATrailingBlankLine",
                    "2\nMENU.BBS\nMENU.OUT\nNNNYN\nNEWS.BBS\nNEWS.OUT\nYNNNY\n\n",
                    TwoJobsCrLf + "\r\n", TwoJobs},
        LineEndCase{"LfWithoutAFinalLineEnd",
                    "2\nMENU.BBS\nMENU.OUT\nNNNYN\nNEWS.BBS\nNEWS.OUT\nYNNNY",
                    "2\r\nMENU.BBS\r\nMENU.OUT\r\nNNNYN\r\nNEWS.BBS\r\nNEWS.OUT\r\nYNNNY", TwoJobs},
        LineEndCase{"LfBlankLinesBeforeTheCount",
                    "\n \n\t2\nMENU.BBS\nMENU.OUT\nNNNYN\nNEWS.BBS\nNEWS.OUT\nYNNNY\n",
                    "\r\n \r\n\t" + TwoJobsCrLf, TwoJobs},
        // A line over its field's limit is cut; the rest of it ends at the LF.
        LineEndCase{"LfLongLinesAreCut",
                    "1 job\n" + std::string(70, 'S') + "\nDEST\nYNYNYNY\n",
                    "1 job\r\n" + std::string(70, 'S') + "\r\nDEST\r\nYNYNYNY\r\n",
                    {{std::string(64, 'S'), "DEST", "YNYNY"}}},
        // LF then CR is two line ends: the CR ends an empty line.
        LineEndCase{"LfCrIsTwoLineEnds",
                    "1\n\rMENU.BBS\n\rMENU.OUT\n\r",
                    "1\r\n\r\nMENU.BBS\r\n\r\nMENU.OUT\r\n\r\n",
                    {{"", "MENU.BBS", ""}}},
        // The CR ends the 128-byte chunk and its LF starts the next: one
        // line end still.
        LineEndCase{
            "CrLfSplitAcrossChunks",
            "1" + std::string(61, ' ') + "\r\n" + std::string(63, 'S') + "\r\nDEST\r\nNN\r\n",
            "1" + std::string(61, ' ') + "\r\n" + std::string(63, 'S') + "\r\nDEST\r\nNN\r\n",
            {{std::string(63, 'S'), "DEST", "NN"}}}),
    [](const auto& tested) { return std::string(tested.param.name); });

// Three jobs need nine lines and only four follow the count. The second job gets C as its source,
// and every later field is empty with no exception.
TEST(JobLines, FileShorterThanItsCountGivesEmptyFields) {
  const auto jobs = ReadJobs("3\r\nA\r\nB\r\nNN\r\nC\r\n", 3);
  ExpectJob(jobs[0], "A", "B", "NN");
  ExpectJob(jobs[1], "C", "", "");
  ExpectJob(jobs[2], "", "", "");
}

// The byte 0x1A ends the text in mid-line: SRC is kept, and the lines after it are not read. The
// literal is split because D is a hex digit and would join the escape.
TEST(JobLines, EndOfFileByteEndsTheText) {
  const auto jobs = ReadJobs("1\r\nSRC\x1A"
                             "DST\r\nNN\r\n",
                             1);
  ExpectJob(jobs[0], "SRC", "", "");
}

} // namespace
} // namespace qn
