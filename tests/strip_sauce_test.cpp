#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "program_runner.h"
#include "strace_tools.h"
#include "temp_folder.h"

namespace qn::testing {
namespace {

// A field of a SAUCE record, padded as editors pad it.
std::string Field(const std::string& text, std::size_t width) {
  std::string field = text;
  field.resize(width, ' ');
  return field;
}

// The 128-byte record, counting its comment lines, with the NUL bytes of
// its binary fields.
std::string Record(unsigned char commentLines) {
  std::string record = "SAUCE00" + Field("Main menu", 35) + Field("sysop", 20) + Field("ACiD", 20) +
                       "20261222" + std::string(4, '\0') + "\x01\x01" + std::string(8, '\0');
  record.push_back(static_cast<char>(commentLines));
  record += std::string(23, '\0');
  return record;
}

std::string Comments(int lines) {
  std::string block = "COMNT";
  for (int line = 0; line < lines; ++line) {
    block += Field("drawn for the board", 64);
  }
  return block;
}

// A screen of two blocks, the first with a code the filter drops, ending
// in no marker and not at a block's edge: without the option its copy runs
// on into whatever follows it.
const std::string Text = "\x0c" + std::string(199, 't');

// With --strip-sauce a regular source is converted as the file that ends
// where its SAUCE record begins: exactly as a file of its first bytes
// converts without the option.
struct SauceCase {
  const char* name;
  std::string file;
  // How many of its bytes the run converts; nothing where it is converted
  // whole.
  std::optional<std::size_t> converted;
};

std::string ConvertedBy(TempFolder& folder, const std::string& bytes,
                        const std::vector<std::string>& options, const std::string& letters) {
  folder.Write("ART.ANS", bytes);
  WriteOneJob(folder, "ART.ANS", "ART.OUT", letters);
  std::vector<std::string> arguments = options;
  arguments.emplace_back("jobs.cfg");
  const ProgramResult result = RunProgram(folder.Path(), arguments);
  EXPECT_EQ(result.exitStatus, 0) << result.output;
  EXPECT_EQ(folder.Read("ART.ANS"), bytes) << "the source was changed";
  return folder.Read("ART.OUT");
}

class StripSauce : public ::testing::TestWithParam<SauceCase> {
protected:
  TempFolder folder;
};

TEST_P(StripSauce, ConvertsTheFileThatEndsWhereTheRecordBegins) {
  const SauceCase& c = GetParam();
  for (const char* letters : {"NNNNN", "YNNYN"}) {
    SCOPED_TRACE(letters);
    const std::string stripped = ConvertedBy(folder, c.file, {"--strip-sauce"}, letters);
    const std::string whole = ConvertedBy(folder, c.file, {}, letters);
    if (!c.converted) {
      EXPECT_EQ(stripped, whole);
      continue;
    }
    ASSERT_LE(*c.converted, c.file.size());
    EXPECT_EQ(stripped, ConvertedBy(folder, c.file.substr(0, *c.converted), {}, letters));
    EXPECT_NE(stripped, whole);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Sources, StripSauce,
    ::testing::Values(
        SauceCase{"EndByteThenRecord", Text + "\x1a" + Record(0), Text.size()},
        SauceCase{"RecordWithoutEndByte", Text + Record(0), Text.size()},
        SauceCase{"CommentBlock", Text + "\x1a" + Comments(2) + Record(2), Text.size()},
        SauceCase{"CommentBlockWithoutEndByte", Text + Comments(1) + Record(1), Text.size()},
        // Counted two lines, holds one: the block is not where the count
        // puts it, and stays, with the 0x1A before it.
        SauceCase{"CommentBlockNotWhereTheCountPutsIt", Text + "\x1a" + Comments(1) + Record(2),
                  Text.size() + 1 + Comments(1).size()},
        // Nothing is searched for: only the one byte right before the record
        // (and its comment block) is taken for its 0x1A.
        SauceCase{"EndByteElsewhereInTheFile",
                  Text.substr(0, 50) + "\x1a" + Text.substr(50) + Record(0), Text.size() + 1},
        SauceCase{"EndByteTwoBeforeTheRecord", Text + "\x1a" + "t" + Record(0), Text.size() + 2},
        SauceCase{"TheRecordAlone", Record(0), 0},
        // Past a large chunk of a regular file.
        SauceCase{"LargeScreen", std::string(70000, 'l') + "\x1a" + Comments(3) + Record(3), 70000},
        SauceCase{"NoRecord", Text, std::nullopt},
        SauceCase{"ShorterThanARecord", "SAUCE00" + Field("Main menu", 35), std::nullopt},
        // The signature must begin the last 128 bytes exactly.
        SauceCase{"RecordNotAtTheEnd", Text + Record(0) + "t", std::nullopt}),
    [](const auto& tested) { return std::string(tested.param.name); });

const std::string Art = Text + "\x1a" + Comments(1) + Record(1);

// In place and with letter 5 the screen that stays is the one without the
// record, as a run without the option leaves a screen of those bytes.
TEST(StripSauceInPlace, LeavesTheScreenWithoutItsRecord) {
  for (const char* letters : {"NNNYN", "NNNYY"}) {
    SCOPED_TRACE(letters);
    TempFolder folder;
    folder.Write("ART.ANS", Art);
    folder.Write("TWIN.ANS", Text);
    folder.Write("jobs.cfg", std::string("2\r\nART.ANS\r\nART.ANS\r\n") + letters +
                                 "\r\nTWIN.ANS\r\nTWIN.ANS\r\n" + letters + "\r\n");
    const ProgramResult result = RunProgram(folder.Path(), {"--strip-sauce", "jobs.cfg"});
    EXPECT_EQ(result.exitStatus, 0) << result.output;
    EXPECT_EQ(folder.Read("ART.ANS"), folder.Read("TWIN.ANS"));
    EXPECT_FALSE(folder.Has("ART.000"));
  }
}

TEST(StripSauceInPlace, AMovedScreenArrivesWithoutItsRecord) {
  TempFolder folder;
  folder.Write("ART.ANS", Art);
  folder.Write("TWIN.ANS", Text);
  folder.Write("jobs.cfg", "2\r\nART.ANS\r\nART.OUT\r\nNNNNY\r\nTWIN.ANS\r\nTWIN.OUT\r\nNNNNN\r\n");
  const ProgramResult result = RunProgram(folder.Path(), {"--strip-sauce", "jobs.cfg"});
  EXPECT_EQ(result.exitStatus, 0) << result.output;
  EXPECT_EQ(folder.Read("ART.OUT"), folder.Read("TWIN.OUT"));
  EXPECT_FALSE(folder.Has("ART.ANS"));
}

// A pipe's end is not known before it is read: it is converted as it comes,
// record and all.
TEST(StripSauceFromAPipe, ConvertsWhatComesAsItComes) {
  TempFolder folder;
  folder.Write("ART.ANS", Art);
  WriteOneJob(folder, "/dev/stdin", "PIPED.OUT", "NNNNN");
  const ProgramResult piped = RunProgram(folder.Path(), {"--strip-sauce", "jobs.cfg"},
                                         {"sh", "-c", "cat ART.ANS | \"$@\"", "sh"});
  EXPECT_EQ(piped.exitStatus, 0) << piped.output;
  WriteOneJob(folder, "ART.ANS", "WHOLE.OUT", "NNNNN");
  EXPECT_EQ(RunProgram(folder.Path(), {"jobs.cfg"}).exitStatus, 0);
  EXPECT_EQ(folder.Read("PIPED.OUT"), folder.Read("WHOLE.OUT"));
  EXPECT_NE(folder.Read("PIPED.OUT").find("SAUCE00"), std::string::npos);
}

// The source's end is read apart, before anything is created: a read that
// fails there stops the job as any read of the source does.
TEST(StripSauceFault, AFailedReadOfTheSourcesEndStopsTheJobAndLeavesNothing) {
  if (!HaveStrace()) {
    GTEST_SKIP() << "strace is not installed; .ci/run installs it";
  }
  TempFolder folder;
  folder.Write("ART.ANS", Art);
  WriteOneJob(folder, "ART.ANS", "ART.OUT", "NNNNN");
  const std::string traceFile = (folder / "trace").string();
  RunProgram(folder.Path(), {"--strip-sauce", "jobs.cfg"},
             UnderStrace({"trace=openat,pread64"}, traceFile));
  const int read = CallNumberAfter(folder.Read("trace"), "pread64", 1, "openat", "\"ART.ANS\"");
  ASSERT_GT(read, 0) << folder.Read("trace");
  std::filesystem::remove(folder / "ART.OUT");
  const ProgramResult result =
      RunProgram(folder.Path(), {"--strip-sauce", "jobs.cfg"},
                 UnderStrace({"inject=pread64:error=EIO:when=" + std::to_string(read)}));
  EXPECT_EQ(result.exitStatus, 100) << result.output;
  EXPECT_EQ(result.errors, "qn_conv: job 1: cannot read the source \"ART.ANS\": Input/output "
                           "error (Runtime error 100 at 0002:0010)\n");
  EXPECT_FALSE(folder.Has("ART.OUT"));
  EXPECT_EQ(folder.Read("ART.ANS"), Art);
}

} // namespace
} // namespace qn::testing
