#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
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
    folder.Write("jobs.cfg",
                 JobFileText({"ART.ANS", "ART.ANS", letters, "TWIN.ANS", "TWIN.ANS", letters}));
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

// What the check with --strip-sauce says of a source, and the size it
// foresees, which the run then writes.
struct SauceCheckCase {
  const char* name;
  std::string file;
  std::string letters;
  bool inPlace;
  // The check's line for what the run leaves out; empty where it leaves out
  // nothing and says so in no line.
  std::string sauce;
  // What the check warns of, in part, and what it must not say.
  std::vector<std::string> said;
  std::vector<std::string> notSaid;
};

// The bytes of the result the check says the screen becomes.
std::size_t ForeseenSize(const std::string& check) {
  const std::string become = " become ";
  const std::size_t at = check.find("  screen:      ");
  const std::size_t number = check.find(become, at);
  return at == std::string::npos || number == std::string::npos
             ? std::string::npos
             : std::stoul(check.substr(number + become.size()));
}

class StripSauceCheck : public ::testing::TestWithParam<SauceCheckCase> {
protected:
  TempFolder folder;
};

TEST_P(StripSauceCheck, SaysWhatIsLeftOutAndForeseesTheResult) {
  const SauceCheckCase& c = GetParam();
  folder.Write("ART.ANS", c.file);
  const std::string result = c.inPlace ? "ART.ANS" : "ART.OUT";
  WriteOneJob(folder, "ART.ANS", result, c.letters);
  const ProgramResult check = RunProgram(folder.Path(), {"--check", "--strip-sauce", "jobs.cfg"});
  EXPECT_EQ(check.exitStatus, 0) << check.output;
  if (c.sauce.empty()) {
    EXPECT_EQ(check.output.find("  sauce:"), std::string::npos) << check.output;
  } else {
    EXPECT_NE(check.output.find("\n  sauce:       " + c.sauce + "\n"), std::string::npos)
        << check.output;
  }
  for (const std::string& part : c.said) {
    EXPECT_NE(check.output.find(part), std::string::npos) << part << "\n" << check.output;
  }
  for (const std::string& part : c.notSaid) {
    EXPECT_EQ(check.output.find(part), std::string::npos) << part << "\n" << check.output;
  }
  const ProgramResult run = RunProgram(folder.Path(), {"--strip-sauce", "jobs.cfg"});
  EXPECT_EQ(run.exitStatus, 0) << run.output;
  EXPECT_EQ(ForeseenSize(check.output), folder.Read(result).size()) << check.output;
}

const std::string Marked = std::string(10, 'm') + "\x13\x10";

INSTANTIATE_TEST_SUITE_P(
    Sources, StripSauceCheck,
    ::testing::Values(
        SauceCheckCase{"CommentBlockAndEndByte",
                       Text + "\x1a" + Comments(2) + Record(2),
                       "NNNYN",
                       false,
                       "the SAUCE record (title \"Main menu\") is left out, with its 2 comment "
                       "lines and the 0x1A before them: the run converts the first 200 of its 462 "
                       "bytes",
                       {"  screen:      200 bytes become 203 bytes"},
                       {"ends in a SAUCE record"}},
        SauceCheckCase{"OneCommentLine",
                       Text + Comments(1) + Record(1),
                       "NNNNN",
                       false,
                       "the SAUCE record (title \"Main menu\") is left out, with its 1 comment "
                       "line: the run converts the first 200 of its 397 bytes",
                       {},
                       {}},
        SauceCheckCase{"EndByteAlone",
                       Text + "\x1a" + Record(0),
                       "NNNNN",
                       false,
                       "the SAUCE record (title \"Main menu\") is left out, with the 0x1A before "
                       "it: the run converts the first 200 of its 329 bytes",
                       {},
                       {}},
        SauceCheckCase{"CommentBlockNotWhereTheCountPutsIt",
                       Text + "\x1a" + Comments(1) + Record(2),
                       "NNNNN",
                       false,
                       "the SAUCE record (title \"Main menu\") is left out (no comment block "
                       "stands where its 2 comment lines would): the run converts the first 270 "
                       "of its 398 bytes",
                       {},
                       {}},
        // A second record before the first is what the run converts: the
        // copy keeps it, and the check notes it as it does without the
        // option.
        SauceCheckCase{"ASecondRecordKept",
                       Text + Record(0) + Record(0),
                       "NNNNN",
                       false,
                       "the SAUCE record (title \"Main menu\") is left out: the run converts the "
                       "first 328 of its 456 bytes",
                       {"ends in a SAUCE record (title \"Main menu\", author \"sysop\", group "
                        "\"ACiD\"): the copy keeps its 128 bytes"},
                       {}},
        SauceCheckCase{"TheRecordAlone",
                       Record(0),
                       "NNNNN",
                       false,
                       "the SAUCE record (title \"Main menu\") is left out: the run converts "
                       "none of its 128 bytes",
                       {"  screen:      0 bytes become 0 bytes"},
                       {}},
        // More comment lines than the file holds: the count is not followed
        // out of the file, and the 0x1A before the record still goes.
        SauceCheckCase{"MoreCommentLinesThanTheFileHolds",
                       Text + "\x1a" + Record(255),
                       "NNNNN",
                       false,
                       "the SAUCE record (title \"Main menu\") is left out, with the 0x1A before "
                       "it (no comment block stands where its 255 comment lines would): the run "
                       "converts the first 200 of its 329 bytes",
                       {},
                       {}},
        SauceCheckCase{"CommentBlockOneByteAway",
                       Text + "\x1a" + Comments(1) + "x" + Record(1),
                       "NNNNN",
                       false,
                       "the SAUCE record (title \"Main menu\") is left out (no comment block "
                       "stands where its 1 comment line would): the run converts the first 271 "
                       "of its 399 bytes",
                       {},
                       {}},
        SauceCheckCase{"EndByteElsewhereKept",
                       Text.substr(0, 50) + "\x1a" + Text.substr(50) + "\x1a" + Record(0),
                       "NNNNN",
                       false,
                       "the SAUCE record (title \"Main menu\") is left out, with the 0x1A before "
                       "it: the run converts the first 201 of its 330 bytes",
                       {},
                       {}},
        SauceCheckCase{"NoRecord", Text, "NNNNN", false, "", {}, {}},
        // In place the result keeps the first of two records, which a second
        // run with the option leaves out in its turn.
        SauceCheckCase{"InPlaceASecondRecordKept",
                       Text + Record(0) + Record(0),
                       "NNNNN",
                       true,
                       "the SAUCE record (title \"Main menu\") is left out: the run converts the "
                       "first 328 of its 456 bytes",
                       {"a second run would change it again (327 bytes, then 199): the result "
                        "ends in a SAUCE record, which a second run with --strip-sauce leaves "
                        "out; run such a job once"},
                       {}},
        // One record, left out: the result ends in none, and a second run
        // leaves it as it is.
        SauceCheckCase{"InPlaceOneRecord",
                       Text + "\x1a" + Record(0),
                       "NNNNN",
                       true,
                       "the SAUCE record (title \"Main menu\") is left out, with the 0x1A before "
                       "it: the run converts the first 200 of its 329 bytes",
                       {},
                       {"a second run would change it again"}},
        // In place the tail lost after the marker is counted to where the
        // record begins: 300 bytes, not the 429 the whole file holds after it.
        SauceCheckCase{"InPlaceLostTail",
                       Marked + std::string(300, 'y') + "\x1a" + Record(0),
                       "NNNNN",
                       true,
                       "the SAUCE record (title \"Main menu\") is left out, with the 0x1A before "
                       "it: the run converts the first 312 of its 441 bytes",
                       {"the 300 bytes after it are lost for good, and the 441-byte file, less "
                        "its SAUCE record, becomes 10 bytes"},
                       {"a SAUCE record among them"}},
        // With the record left out, the block after the marker is no more
        // than an editor's leftover.
        SauceCheckCase{"InPlaceShortTail",
                       Marked + std::string(100, 'y') + "\x1a" + Record(0),
                       "NNNNN",
                       true,
                       "the SAUCE record (title \"Main menu\") is left out, with the 0x1A before "
                       "it: the run converts the first 112 of its 241 bytes",
                       {},
                       {"lost for good"}}),
    [](const auto& tested) { return std::string(tested.param.name); });

// Under --backup what a job keeps is the very file it replaces or deletes,
// record and all: in place, with letter 5, and for an existing destination.
// A later job that converts a backup leaves its record out again, and the
// check foresees each size the run writes.
TEST(StripSauceWithBackup, KeepsTheWholeFileItReplacesOrDeletes) {
  TempFolder folder;
  const std::string oldDestination = Text + Record(0);
  folder.Write("ART.ANS", Art);
  folder.Write("B.ANS", Art);
  folder.Write("B.OUT", oldDestination);
  folder.Write("C.ANS", Art);
  folder.Write("TWIN.ANS", Text);
  folder.Write("jobs.cfg", "7\r\nART.ANS\r\nART.ANS\r\nNNNNN\r\nB.ANS\r\nB.OUT\r\nNNNNN\r\n"
                           "C.ANS\r\nC.OUT\r\nNNNNY\r\nTWIN.ANS\r\nTWIN.OUT\r\nNNNNN\r\n"
                           "ART.ANS~\r\nX1.OUT\r\nNNNNN\r\nB.OUT~\r\nX2.OUT\r\nNNNNN\r\n"
                           "C.ANS~\r\nX3.OUT\r\nNNNNN\r\n");
  const ProgramResult check =
      RunProgram(folder.Path(), {"--check", "--strip-sauce", "--backup", "jobs.cfg"});
  EXPECT_EQ(check.exitStatus, 0) << check.output;
  const ProgramResult run = RunProgram(folder.Path(), {"--strip-sauce", "--backup", "jobs.cfg"});
  ASSERT_EQ(run.exitStatus, 0) << run.output;
  EXPECT_EQ(folder.Read("ART.ANS~"), Art);
  EXPECT_EQ(folder.Read("B.OUT~"), oldDestination);
  EXPECT_EQ(folder.Read("C.ANS~"), Art);
  EXPECT_FALSE(folder.Has("C.ANS"));
  const std::string twin = folder.Read("TWIN.OUT");
  const std::vector<std::string> results = {"ART.ANS", "B.OUT",  "C.OUT", "TWIN.OUT",
                                            "X1.OUT",  "X2.OUT", "X3.OUT"};
  for (std::size_t job = 0; job < results.size(); ++job) {
    SCOPED_TRACE(results[job]);
    EXPECT_EQ(folder.Read(results[job]), twin);
    const std::size_t at = check.output.find("Job " + std::to_string(job + 1) + "\n");
    ASSERT_NE(at, std::string::npos) << check.output;
    EXPECT_EQ(ForeseenSize(check.output.substr(at)), twin.size()) << check.output;
  }
}

// Without the option the check says what the copy keeps, as ever; with it,
// the same job file foresees the shorter file.
TEST(StripSauceCheck, WithoutTheOptionTheCopyKeepsTheRecord) {
  TempFolder folder;
  folder.Write("ART.ANS", Art);
  WriteOneJob(folder, "ART.ANS", "ART.OUT", "NNNNN");
  const ProgramResult check = RunProgram(folder.Path(), {"--check", "jobs.cfg"});
  EXPECT_EQ(check.output.find("  sauce:"), std::string::npos) << check.output;
  EXPECT_NE(check.output.find("  screen:      " + std::to_string(Art.size()) + " bytes become"),
            std::string::npos)
      << check.output;
  EXPECT_NE(check.output.find("ends in a SAUCE record"), std::string::npos) << check.output;
}

// What an earlier job writes, the check foresees from the bytes it would
// write: a result that still ends in a record loses it in the next job.
TEST(StripSauceCheck, ForeseesAnEarlierJobsResultWithoutItsRecord) {
  TempFolder folder;
  folder.Write("ART.ANS", Text + Record(0) + "\x1a" + Record(0));
  folder.Write("jobs.cfg", "2\r\nART.ANS\r\nART.OUT\r\nNNNNN\r\nART.OUT\r\nART.TWO\r\nNNNNN\r\n");
  const ProgramResult check = RunProgram(folder.Path(), {"--check", "--strip-sauce", "jobs.cfg"});
  EXPECT_EQ(check.exitStatus, 0) << check.output;
  const std::string secondJob = check.output.substr(check.output.find("Job 2\n"));
  EXPECT_NE(secondJob.find("  sauce:       the SAUCE record (title \"Main menu\") is left out: "
                           "the run converts the first 199 of its 327 bytes\n"),
            std::string::npos)
      << check.output;
  ASSERT_EQ(RunProgram(folder.Path(), {"--strip-sauce", "jobs.cfg"}).exitStatus, 0);
  EXPECT_EQ(ForeseenSize(check.output), folder.Read("ART.OUT").size()) << check.output;
  EXPECT_EQ(ForeseenSize(secondJob), folder.Read("ART.TWO").size()) << check.output;
}

// A pipe gives its bytes once, to the run: the check does not read it.
TEST(StripSauceCheck, APipeIsNotRead) {
  TempFolder folder;
  folder.Write("ART.ANS", Art);
  WriteOneJob(folder, "/dev/stdin", "PIPED.OUT", "NNNNN");
  const ProgramResult check = RunProgram(folder.Path(), {"--check", "--strip-sauce", "jobs.cfg"},
                                         {"sh", "-c", "cat ART.ANS | \"$@\"", "sh"});
  EXPECT_EQ(check.exitStatus, 0) << check.output;
  EXPECT_NE(check.output.find("  screen:      not read: a FIFO or a device"), std::string::npos)
      << check.output;
  EXPECT_EQ(check.output.find("  sauce:"), std::string::npos) << check.output;
}

// The source's end is read apart, before anything is created: a read that
// fails there stops the job as any read of the source does, in place and
// under --backup too, before a temporary file or a backup is made.
TEST(StripSauceFault, AFailedReadOfTheSourcesEndStopsTheJobAndLeavesNothing) {
  if (!HaveStrace()) {
    GTEST_SKIP() << "strace is not installed; .ci/run installs it";
  }
  for (const std::string destination : {"ART.OUT", "ART.ANS"}) {
    for (const std::vector<std::string>& backup :
         {std::vector<std::string>{}, std::vector<std::string>{"--backup"}}) {
      SCOPED_TRACE(destination + (backup.empty() ? "" : " --backup"));
      TempFolder folder;
      folder.Write("ART.ANS", Art);
      WriteOneJob(folder, "ART.ANS", destination, "NNNNN");
      std::vector<std::string> arguments = {"--strip-sauce"};
      arguments.insert(arguments.end(), backup.begin(), backup.end());
      arguments.emplace_back("jobs.cfg");
      const std::string traceFile = (folder / "trace").string();
      RunProgram(folder.Path(), arguments, UnderStrace({"trace=openat,pread64"}, traceFile));
      const int read = CallNumberAfter(folder.Read("trace"), "pread64", 1, "openat", "\"ART.ANS\"");
      ASSERT_GT(read, 0) << folder.Read("trace");
      std::filesystem::remove(folder / "trace");
      for (const char* name : {"ART.OUT", "ART.ANS~"}) {
        std::filesystem::remove(folder / name);
      }
      folder.Write("ART.ANS", Art);
      const ProgramResult result =
          RunProgram(folder.Path(), arguments,
                     UnderStrace({"inject=pread64:error=EIO:when=" + std::to_string(read)}));
      EXPECT_EQ(result.exitStatus, 100) << result.output;
      EXPECT_EQ(result.errors, "qn_conv: job 1: cannot read the source \"ART.ANS\": Input/output "
                               "error (Runtime error 100 at 0002:0010)\n");
      EXPECT_EQ(folder.Read("ART.ANS"), Art);
      for (const char* name : {"ART.OUT", "ART.000", "ART.ANS~"}) {
        EXPECT_FALSE(folder.Has(name)) << name;
      }
    }
  }
}

// A file that shrinks between the look at its size and the read of its end
// has no record where the look put it: it was saved or cut since, so the
// job stops before it creates anything, a copy as a job in place, and the
// file stays as it is now.
TEST(StripSauceFault, AFileThatShrinksBeforeItsEndIsReadStopsTheJob) {
  if (!HaveStrace()) {
    GTEST_SKIP() << "strace is not installed; .ci/run installs it";
  }
  const std::string shrunk = Art.substr(0, 150);
  for (const std::string destination : {"ART.OUT", "ART.ANS"}) {
    SCOPED_TRACE(destination);
    TempFolder folder;
    folder.Write("ART.ANS", Art);
    WriteOneJob(folder, "ART.ANS", destination, "NNNNN");
    const std::string traceFile = (folder / "trace").string();
    RunProgram(folder.Path(), {"--strip-sauce", "jobs.cfg"},
               UnderStrace({"trace=openat,pread64"}, traceFile));
    const std::string trace = folder.Read("trace");
    const int read = CallNumberAfter(trace, "pread64", 1, "openat", "\"ART.ANS\"");
    ASSERT_GT(read, 0) << trace;
    // The source's descriptor, which its read names.
    const std::size_t opened = trace.find("\"ART.ANS\"");
    const std::size_t equals = trace.find(") = ", opened);
    ASSERT_NE(equals, std::string::npos) << trace;
    const std::string sourceRead = "(" + std::to_string(std::stoi(trace.substr(equals + 4))) + ", ";
    std::filesystem::remove(folder / "trace");
    std::filesystem::remove(folder / "ART.OUT");
    folder.Write("ART.ANS", Art);

    RunningProgram run(folder.Path(), {"--strip-sauce", "jobs.cfg"},
                       UnderStrace({"trace=pread64", "inject=pread64:delay_enter=1000000:when=" +
                                                         std::to_string(read)},
                                   traceFile));
    ASSERT_TRUE(WaitUntil([&] { return InsideCall(folder.Read("trace"), "pread64", sourceRead); }));
    std::filesystem::resize_file(folder / "ART.ANS", shrunk.size());
    ASSERT_TRUE(InsideCall(folder.Read("trace"), "pread64", sourceRead))
        << "the read was over before the file shrank";
    const ProgramResult result = run.Wait();
    EXPECT_EQ(result.exitStatus, 5) << result.output;
    EXPECT_NE(result.output.find("Runtime error 005 at 0003:0090."), std::string::npos)
        << result.output;
    EXPECT_EQ(folder.Read("ART.ANS"), shrunk);
    EXPECT_FALSE(folder.Has("ART.000"));
    EXPECT_FALSE(folder.Has("ART.OUT"));
  }
}

// The look at the source once its content is read is a read of it: one
// that fails stops the job there, and the copy goes.
TEST(StripSauceFault, AFailedLookAfterTheReadStopsTheJobAsAFailedRead) {
  if (!HaveStrace()) {
    GTEST_SKIP() << "strace is not installed; .ci/run installs it";
  }
  TempFolder folder;
  folder.Write("ART.ANS", Text);
  WriteOneJob(folder, "ART.ANS", "ART.OUT", "NNNNN");
  const std::string traceFile = (folder / "trace").string();
  RunProgram(folder.Path(), {"--strip-sauce", "jobs.cfg"},
             UnderStrace({"trace=openat,newfstatat"}, traceFile));
  // The first look is the one taken as the source is opened.
  const int look = CallNumberOnFileOpened(folder.Read("trace"), "newfstatat", "ART.ANS", 2);
  ASSERT_GT(look, 0) << folder.Read("trace");
  std::filesystem::remove(folder / "ART.OUT");
  const ProgramResult result =
      RunProgram(folder.Path(), {"--strip-sauce", "jobs.cfg"},
                 UnderStrace({"inject=newfstatat:error=EIO:when=" + std::to_string(look)}));
  EXPECT_EQ(result.exitStatus, 100) << result.output;
  EXPECT_EQ(result.errors, "qn_conv: job 1: cannot read the source \"ART.ANS\": Input/output "
                           "error (Runtime error 100 at 0002:0010)\n");
  EXPECT_EQ(folder.Read("ART.ANS"), Text);
  EXPECT_FALSE(folder.Has("ART.OUT"));
}

// What a job whose source's end changes between the look at it and the
// read of its content leaves under its destination's name.
enum class Left {
  Nothing,
  // In a file written over, what a read that fails leaves there: every
  // whole 128-byte block made before it.
  WholeBlocksMade,
  // The file that stood there, whole.
  TheOlderFile,
};

struct AppendedCase {
  const char* name;
  std::string source;
  std::string appended;
  std::string destination;
  std::string letters;
  std::vector<std::string> options;
  // A file that stands under the destination's name first, where it is
  // another name, is written over.
  Left left;
  // The bytes are written over the source's last ones, which keeps its
  // size, rather than appended.
  bool overTheEnd = false;

  std::string Changed() const {
    return overTheEnd ? source.substr(0, source.size() - appended.size()) + appended
                      : source + appended;
  }
};

class StripSauceAppended : public ::testing::TestWithParam<AppendedCase> {
protected:
  void SetUp() override {
    if (!HaveStrace()) {
      GTEST_SKIP() << "strace is not installed; .ci/run installs it";
    }
  }

  // The folder as the job first meets it, with the source given.
  void Lay(const std::string& source) {
    const AppendedCase& c = GetParam();
    for (const char* name : {"ART.OUT", "ART.OUT~", "ART.ANS~", "ART.000", "trace"}) {
      std::filesystem::remove(folder / name);
    }
    folder.Write("ART.ANS", source);
    if (c.left != Left::Nothing) {
      folder.Write(c.destination, OlderResult);
    }
  }

  std::vector<std::string> Arguments() const {
    std::vector<std::string> arguments = {"--strip-sauce"};
    const std::vector<std::string>& options = GetParam().options;
    arguments.insert(arguments.end(), options.begin(), options.end());
    arguments.emplace_back("jobs.cfg");
    return arguments;
  }

  static inline const std::string OlderResult = "an older result";
  TempFolder folder;
};

// The source's end, read apart, says where the content stops; a source
// whose end has moved by the time the content is read is not the file that
// look was about, and the job stops before its result stands: with a record
// appended the copy would hold it, with text appended after a record the
// copy would stop short of the source's new end.
TEST_P(StripSauceAppended, StopsTheJobBeforeItsResultStands) {
  const AppendedCase& c = GetParam();
  WriteOneJob(folder, "ART.ANS", c.destination, c.letters);

  std::string wholeBlocks;
  if (c.left == Left::WholeBlocksMade) {
    // What the job makes of the grown source, up to the marker it stops
    // before: a copy of it without the option, and without the marker.
    Lay(c.Changed());
    std::string letters = c.letters;
    letters[3] = 'N';
    WriteOneJob(folder, "ART.ANS", "MADE.OUT", letters, "made.cfg");
    ASSERT_EQ(RunProgram(folder.Path(), {"made.cfg"}).exitStatus, 0);
    wholeBlocks = folder.Read("MADE.OUT");
    wholeBlocks.resize(wholeBlocks.size() / 128 * 128);
    std::filesystem::remove(folder / "MADE.OUT");
  }

  Lay(c.source);
  const std::string traceFile = (folder / "trace").string();
  RunProgram(folder.Path(), Arguments(), UnderStrace({"trace=openat,read"}, traceFile));
  const int contentRead = CallNumberOnFileOpened(folder.Read("trace"), "read", "ART.ANS");
  ASSERT_GT(contentRead, 0) << folder.Read("trace");
  Lay(c.source);
  RunningProgram run(folder.Path(), Arguments(),
                     UnderStrace({"trace=read", "inject=read:delay_enter=1000000:when=" +
                                                    std::to_string(contentRead)},
                                 traceFile));
  ASSERT_TRUE(WaitUntil([&] {
    return InsideCallNumber(folder.Read("trace"), "read", contentRead);
  })) << folder.Read("trace");
  {
    std::fstream source(folder / "ART.ANS", std::ios::binary | std::ios::in | std::ios::out);
    source.seekp(0, std::ios::end);
    if (c.overTheEnd) {
      source.seekp(-static_cast<std::streamoff>(c.appended.size()), std::ios::end);
    }
    source << c.appended;
  }
  ASSERT_TRUE(InsideCallNumber(folder.Read("trace"), "read", contentRead))
      << "the read was over before the source changed";
  const ProgramResult result = run.Wait();

  EXPECT_EQ(result.exitStatus, 5) << result.output;
  EXPECT_NE(result.output.find("Processing ART.ANS\nRuntime error 005 at 0003:0090."),
            std::string::npos)
      << result.output;
  const std::string shown =
      c.destination == "ART.ANS" ? " in place" : " to \"" + c.destination + "\"";
  EXPECT_EQ(result.errors, "qn_conv: job 1: cannot convert \"ART.ANS\"" + shown +
                               ": the screen changed while the job ran (saved again, replaced or "
                               "deleted) (Runtime error 005 at 0003:0090)\n");
  EXPECT_EQ(folder.Read("ART.ANS"), c.Changed());
  for (const char* name : {"ART.000", "ART.ANS~", "ART.OUT~"}) {
    EXPECT_FALSE(folder.Has(name)) << name;
  }
  if (c.destination == "ART.ANS") {
    return;
  }
  switch (c.left) {
  case Left::Nothing:
    EXPECT_FALSE(folder.Has(c.destination));
    break;
  case Left::WholeBlocksMade:
    EXPECT_EQ(folder.Read(c.destination), wholeBlocks);
    break;
  case Left::TheOlderFile:
    EXPECT_EQ(folder.Read(c.destination), OlderResult);
    break;
  }
}

const std::string AppendedRecord = "\x1a" + Comments(1) + Record(1);

INSTANTIATE_TEST_SUITE_P(
    Jobs, StripSauceAppended,
    ::testing::Values(
        AppendedCase{"ANewCopy", Text, AppendedRecord, "ART.OUT", "NNNNN", {}, Left::Nothing},
        AppendedCase{
            "WrittenOver", Text, AppendedRecord, "ART.OUT", "NNNYN", {}, Left::WholeBlocksMade},
        AppendedCase{"ReplacedUnderBackup",
                     Text,
                     AppendedRecord,
                     "ART.OUT",
                     "NNNNN",
                     {"--backup"},
                     Left::TheOlderFile},
        // The source is not deleted, and the copy does not stay in its place.
        AppendedCase{
            "MovedWithLetterFive", Text, AppendedRecord, "ART.OUT", "NNNNY", {}, Left::Nothing},
        AppendedCase{"InPlace", Text, AppendedRecord, "ART.ANS", "NNNYN", {}, Left::Nothing},
        AppendedCase{"InPlaceUnderBackup",
                     Text,
                     AppendedRecord,
                     "ART.ANS",
                     "NNNYN",
                     {"--backup"},
                     Left::Nothing},
        // Its size kept: only its times show the record written over its
        // last bytes.
        AppendedCase{
            "RecordOverTheLastBytes", Text, Record(0), "ART.OUT", "NNNNN", {}, Left::Nothing, true},
        // The look found a record, which the copy leaves out, but the
        // source no longer ends in it.
        AppendedCase{
            "TextAfterARecordFound", Art, "more text", "ART.OUT", "NNNNN", {}, Left::Nothing}),
    [](const auto& tested) { return std::string(tested.param.name); });

} // namespace
} // namespace qn::testing
