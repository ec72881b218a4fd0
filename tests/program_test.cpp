#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "program_runner.h"
#include "temp_folder.h"
#include "text_lines.h"

namespace qn::testing {
namespace {

std::string Edge(const char* left, const char* right) {
  std::string edge = left;
  for (int i = 0; i < 77; ++i) {
    edge += "═";
  }
  return edge + right;
}

const std::string Title =
    "║            Quillon! v2.61 (OPEN HOUSE)  Screen Conversion Utility           ║";

class Program : public ::testing::Test {
protected:
  ProgramResult Run(const std::vector<std::string>& arguments = {}) {
    return RunProgram(folder.Path(), arguments);
  }
  TempFolder folder;
};

TEST_F(Program, LogOfACompleteRunHasTheBoxesAndALinePerJob) {
  folder.Write("MENU.SCR", "Main\x0c menu\x13\x10junk");
  folder.Write("NEWS.SCR", std::string(130, 'n') + "\x02\x13\x10");
  folder.Write("jobs.cfg",
               "2\r\nMENU.SCR\r\nMENU.OUT\r\nNNNNN\r\nNEWS.SCR\r\nNEWS.OUT\r\nNNNNN\r\n");
  const ProgramResult result = Run({"jobs.cfg"});
  EXPECT_EQ(result.exitStatus, 0);
  const auto lines = Lines(result.output);
  ASSERT_EQ(lines.size(), 17U) << result.output;
  EXPECT_EQ(lines[0], Edge("╔", "╗"));
  EXPECT_EQ(lines[1], Title);
  EXPECT_EQ(lines[4], Edge("╚", "╝"));
  EXPECT_EQ(lines[5], "Processing MENU.SCR");
  EXPECT_EQ(lines[6], "Processing NEWS.SCR");
  EXPECT_EQ(lines[7], Edge("╔", "╗"));
  EXPECT_EQ(lines[8], Title);
  EXPECT_EQ(lines[15], Edge("╚", "╝"));
  // The outcome after the box, so that one grep tells a good run.
  EXPECT_EQ(lines[16], "qn_conv: jobs.cfg: 2 of 2 jobs converted (exit status 0)");
  EXPECT_EQ(result.output.find('\x1b'), std::string::npos);
  EXPECT_EQ(result.output.find('\a'), std::string::npos);
  // A scheduler that mails the standard error mails nothing for a good run.
  EXPECT_EQ(result.errors, "");

  // One block only: the tail keeps the form feed.
  EXPECT_EQ(folder.Read("MENU.OUT"), "Main\x0c menu");
  // Two blocks: the first goes through the filter, the second is the tail.
  EXPECT_EQ(folder.Read("NEWS.OUT"), std::string(130, 'n') + "\x02");
  EXPECT_EQ(folder.Read("MENU.SCR"), "Main\x0c menu\x13\x10junk");
}

// Every Linux editor saves LF line ends: such a job file converts its
// screens exactly as its CR LF twin does.
TEST_F(Program, ALfJobFileConvertsItsScreensAsItsCrLfTwin) {
  const std::string lfJobs = "3\nMENU.SCR\nMENU.SCR\nNNNYN\nNEWS.SCR\nNEWS.OUT\nYNNNY\n"
                             "BULL.SCR\nBULL.OUT\nNNNNN\n";
  std::string crLfJobs;
  for (const char c : lfJobs) {
    crLfJobs += c == '\n' ? std::string("\r\n") : std::string(1, c);
  }
  TempFolder twin;
  for (const TempFolder* where : {&folder, &twin}) {
    where->Write("MENU.SCR", "Main\x0c menu\x13\x10junk");
    where->Write("NEWS.SCR", std::string(130, 'n') + "\x02\x13\x10");
    where->Write("BULL.SCR", "bulletin");
  }
  folder.Write("jobs.cfg", lfJobs);
  twin.Write("jobs.cfg", crLfJobs);

  const ProgramResult result = Run({"jobs.cfg"});
  EXPECT_EQ(result.exitStatus, 0) << result.output;
  const auto lines = Lines(result.output);
  for (const char* line : {"Processing MENU.SCR", "Processing NEWS.SCR", "Processing BULL.SCR",
                           "qn_conv: jobs.cfg: 3 of 3 jobs converted (exit status 0)"}) {
    EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end()) << line << "\n"
                                                                        << result.output;
  }
  EXPECT_EQ(folder.Read("MENU.SCR"), "Main\x0c menu\x13\x10\r\n");
  EXPECT_EQ(folder.Read("NEWS.OUT"), "\x0c" + std::string(130, 'n') + "\x02");
  EXPECT_FALSE(folder.Has("NEWS.SCR"));
  EXPECT_EQ(folder.Read("BULL.OUT"), "bulletin");

  EXPECT_EQ(RunProgram(twin.Path(), {"jobs.cfg"}).exitStatus, 0);
  for (const char* name : {"MENU.SCR", "NEWS.OUT", "BULL.SCR", "BULL.OUT"}) {
    EXPECT_EQ(folder.Read(name), twin.Read(name)) << name;
  }
  EXPECT_EQ(folder.Has("NEWS.SCR"), twin.Has("NEWS.SCR"));
}

TEST_F(Program, HelpAndVersionPrintTextAndDrawNothing) {
  folder.Write("qn_conv.cfg", "0\r\n");
  for (const char* flag : {"--help", "-h"}) {
    const ProgramResult result = Run({flag});
    EXPECT_EQ(result.exitStatus, 0) << flag;
    EXPECT_EQ(result.output.rfind("Usage: qn_conv [OPTION]... [--] [JOBFILE]\n", 0), 0U) << flag;
    EXPECT_EQ(result.output.find("╔"), std::string::npos) << flag;
  }
  const ProgramResult version = Run({"--version"});
  EXPECT_EQ(version.exitStatus, 0);
  EXPECT_EQ(version.output, "qn_conv 2.61\n");
}

// What the user asked to read must reach them: help, version or a check
// whose text is lost fails with a line on the standard error.
TEST_F(Program, TextThatCannotBeWrittenFailsWithALineOnTheStandardError) {
  folder.Write("qn_conv.cfg", "0\r\n");
  for (const char* flag : {"--help", "--version", "--check"}) {
    const ProgramResult result =
        RunProgram(folder.Path(), {flag}, {"sh", "-c", "exec \"$@\" >/dev/full", "sh"});
    EXPECT_EQ(result.exitStatus, 2) << flag;
    EXPECT_EQ(result.errors, "qn_conv: cannot write the standard output: No space left on device\n")
        << flag;
  }
}

// The screens matter more than their log: a run whose log is lost converts
// every job and says once that the log is lost.
TEST_F(Program, LostLogIsToldOnceAndTheJobsAreStillConverted) {
  folder.Write("MENU.SCR", "menu\x13\x10");
  folder.Write("jobs.cfg", "2\r\nMENU.SCR\r\nA.OUT\r\nNNNNN\r\nMENU.SCR\r\nB.OUT\r\nNNNNN\r\n");
  const ProgramResult result =
      RunProgram(folder.Path(), {"jobs.cfg"}, {"sh", "-c", "exec \"$@\" >/dev/full", "sh"});
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(result.errors, "qn_conv: cannot write the log on the standard output: No space left on "
                           "device; the conversions go on without it\n");
  EXPECT_EQ(folder.Read("A.OUT"), "menu");
  EXPECT_EQ(folder.Read("B.OUT"), "menu");
}

TEST_F(Program, AJobFileNamedLikeAnOptionIsNamedAfterDoubleDashOrWithItsFolder) {
  folder.Write("-v", "0\r\n");
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{"--", "-v"}, std::vector<std::string>{"./-v"}}) {
    const ProgramResult result = Run(arguments);
    EXPECT_EQ(result.exitStatus, 0) << arguments.back();
    EXPECT_NE(result.output.find("like to assist"), std::string::npos) << result.output;
  }
}

TEST_F(Program, DefaultJobFileIsReadFromTheCurrentFolder) {
  folder.Write("A", "abc");
  folder.Write("qn_conv.cfg", "1\r\nA\r\nB\r\n\r\n");
  EXPECT_EQ(Run().exitStatus, 0);
  EXPECT_EQ(folder.Read("B"), "abc");
}

TEST_F(Program, MissingJobFileIsAHandledAbort) {
  const ProgramResult result = Run({"nothing.cfg"});
  EXPECT_EQ(result.exitStatus, 2);
  const auto lines = Lines(result.output);
  ASSERT_EQ(lines.size(), 9U) << result.output;
  EXPECT_EQ(lines[5], "");
  EXPECT_EQ(lines[6], "Configuration file does not exist.  Aborting!");
  EXPECT_EQ(lines[7], "");
  EXPECT_EQ(lines[8],
            "qn_conv: nothing.cfg: no job converted; stopped before the first job (exit status 2)");
}

TEST_F(Program, JobFileThatIsAFolderIsAHandledAbort) {
  std::filesystem::create_directory(folder / "jobs.cfg");
  const ProgramResult result = Run({"jobs.cfg"});
  EXPECT_EQ(result.exitStatus, 5);
  EXPECT_NE(result.output.find("Configuration file does not exist."), std::string::npos);
}

TEST_F(Program, LongJobFilePathIsUsedWhole) {
  const std::string deep = std::string(60, 'd') + "/" + std::string(60, 'e');
  std::filesystem::create_directories(folder / deep);
  folder.Write(deep + "/jobs.cfg", "0\r\n");
  const ProgramResult result = Run({deep + "/jobs.cfg"});
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(result.output.find("does not exist"), std::string::npos) << result.output;
}

// A job file that holds no count converts nothing and ends with 0, as one
// with a count of 0 does; but one that a bad save emptied says so on the
// standard error, so that cron mails it the next night. A count of 0 is
// meant, and says nothing.
struct NoCountCase {
  const char* name;
  std::string jobFile;
  std::string errors;
};

class JobFileWithoutACount : public Program, public ::testing::WithParamInterface<NoCountCase> {};

TEST_P(JobFileWithoutACount, ConvertsNothingAndSaysSoOnTheStandardError) {
  const NoCountCase& c = GetParam();
  folder.Write("A", "abc");
  folder.Write("jobs.cfg", c.jobFile);
  const ProgramResult result = Run({"jobs.cfg"});
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(result.errors, c.errors);
  const auto lines = Lines(result.output);
  ASSERT_EQ(lines.size(), 15U) << result.output;
  EXPECT_EQ(lines[5], Edge("╔", "╗"));
  EXPECT_EQ(lines[14], "qn_conv: jobs.cfg: 0 of 0 jobs converted (exit status 0)");
  EXPECT_FALSE(folder.Has("B"));
}

const std::string NoCount = "qn_conv: \"jobs.cfg\" holds no job count: nothing converted\n";

INSTANTIATE_TEST_SUITE_P(Counts, JobFileWithoutACount,
                         ::testing::Values(NoCountCase{"Empty", "", NoCount},
                                           NoCountCase{"BlanksOnly", " \r\n\t\r\n\r\n", NoCount},
                                           NoCountCase{"EndByteFirst",
                                                       "\x1A"
                                                       "1\r\nA\r\nB\r\nNNNNN\r\n",
                                                       NoCount},
                                           NoCountCase{"CountOfZero", "0\r\nA\r\nB\r\nNNNNN\r\n",
                                                       ""}),
                         [](const auto& tested) { return std::string(tested.param.name); });

TEST_F(Program, CountThatIsNotANumberEndsWith106) {
  folder.Write("A", "abc");
  folder.Write("jobs.cfg", "1x\r\nA\r\nB\r\n\r\n");
  const ProgramResult result = Run({"jobs.cfg"});
  EXPECT_EQ(result.exitStatus, 106);
  const auto lines = Lines(result.output);
  ASSERT_EQ(lines.size(), 7U) << result.output;
  EXPECT_EQ(lines[5], "Runtime error 106 at 0001:0020.");
  EXPECT_EQ(lines[6], "qn_conv: jobs.cfg: no job converted; stopped before the first job (exit "
                      "status 106)");
  EXPECT_FALSE(folder.Has("B"));
}

struct FailureCase {
  const char* name;
  std::string destination;
  int exitStatus;
  std::string report;
};

class DestinationFailure : public Program, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(DestinationFailure, EndsTheRunAndLeavesTheSourceAlone) {
  const FailureCase& c = GetParam();
  const std::string screen = std::string(300, 's') + "\x13\x10";
  folder.Write("SRC.SCR", screen);
  std::filesystem::create_directory(folder / "a_folder");
  folder.Write("jobs.cfg",
               "2\r\nSRC.SCR\r\n" + c.destination + "\r\nNNNNY\r\nSRC.SCR\r\nLATER\r\n\r\n");
  const ProgramResult result = Run({"jobs.cfg"});
  EXPECT_EQ(result.exitStatus, c.exitStatus) << result.output;
  const auto lines = Lines(result.output);
  // The report stands on a line of its own in the log, after the status
  // line; the outcome ends the log.
  ASSERT_GE(lines.size(), 3U);
  EXPECT_EQ(lines[lines.size() - 3], "Processing SRC.SCR");
  EXPECT_EQ(lines[lines.size() - 2], c.report);
  EXPECT_EQ(lines.back(),
            "qn_conv: jobs.cfg: 0 of 2 jobs converted; stopped at job 1 (exit status " +
                std::to_string(c.exitStatus) + ")");
  EXPECT_EQ(folder.Read("SRC.SCR"), screen);
  EXPECT_FALSE(folder.Has("LATER"));
}

INSTANTIATE_TEST_SUITE_P(
    Destinations, DestinationFailure,
    ::testing::Values(FailureCase{"MissingFolder", "no_folder/OUT", 3,
                                  "Runtime error 003 at 0002:0020."},
                      FailureCase{"MissingFile", "", 2, "Runtime error 002 at 0002:0020."},
                      FailureCase{"IsAFolder", "a_folder", 5, "Runtime error 005 at 0002:0020."},
                      // Letter 5 moves a screen only into a regular file, which keeps it.
                      FailureCase{"FullDevice", "/dev/full", 5, "Runtime error 005 at 0003:00A0."}),
    [](const auto& tested) { return std::string(tested.param.name); });

TEST_F(Program, EmptySourceNameIsAMissingSource) {
  folder.Write("jobs.cfg", "1\r\n\r\nOUT\r\n\r\n");
  const ProgramResult result = Run({"jobs.cfg"});
  EXPECT_EQ(result.exitStatus, 2);
  EXPECT_NE(result.output.find("Input file not present.  Aborting!"), std::string::npos);
  EXPECT_FALSE(folder.Has("OUT"));
}

TEST_F(Program, SourceThatIsAFolderIsAMissingSource) {
  std::filesystem::create_directory(folder / "SCREENS");
  folder.Write("jobs.cfg", "1\r\nSCREENS\r\nOUT\r\n\r\n");
  const ProgramResult result = Run({"jobs.cfg"});
  EXPECT_EQ(result.exitStatus, 5);
  EXPECT_NE(result.output.find("Input file SCREENSnot present.  Aborting!"), std::string::npos);
  EXPECT_FALSE(folder.Has("OUT"));
}

TEST_F(Program, FileNameBytesReachTheLogAsGlyphs) {
  const std::string name = "EVIL\x1b]2;x\x07.SCR";
  folder.Write(name, "abc");
  WriteOneJob(folder, name, "OUT", "");
  const ProgramResult result = Run({"jobs.cfg"});
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_NE(result.output.find("Processing EVIL←]2;x•.SCR"), std::string::npos) << result.output;
  EXPECT_EQ(result.output.find('\x1b'), std::string::npos);
}

// A log is searched with grep: each status line, message and report stands
// whole on a line of its own, however wide it is on the screen.
struct LogLineCase {
  const char* name;
  std::string jobFile;
  std::vector<std::string> lines; // each must be a whole line of the log
};

class LogLines : public Program, public ::testing::WithParamInterface<LogLineCase> {};

TEST_P(LogLines, AreFoundWholeByOneGrep) {
  const LogLineCase& c = GetParam();
  folder.Write("MENU.SCR", "menu\x13\x10");
  std::filesystem::create_directory(folder / "a_folder");
  if (!c.jobFile.empty()) {
    folder.Write("jobs.cfg", c.jobFile);
  }
  const ProgramResult result = Run({"jobs.cfg"});
  const auto lines = Lines(result.output);
  for (const std::string& line : c.lines) {
    EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end()) << line << "\n"
                                                                        << result.output;
  }
}

const std::string LongName = "SCREENS_OF_THE_WEEK_" + std::string(44, 'F');

INSTANTIATE_TEST_SUITE_P(
    Logs, LogLines,
    ::testing::Values(
        LogLineCase{"MissingSourceAfterAJob",
                    "2\r\nMENU.SCR\r\nMENU.OUT\r\nNNNNN\r\n" + LongName + "\r\nX\r\nNNNNN\r\n",
                    {"Processing MENU.SCR", "Input file " + LongName + "not present.  Aborting!"}},
        LogLineCase{"ReportAfterTheStatusLine",
                    "1\r\nMENU.SCR\r\na_folder\r\nNNNNN\r\n",
                    {"Processing MENU.SCR", "Runtime error 005 at 0002:0020."}},
        LogLineCase{"MissingJobFile", "", {"Configuration file does not exist.  Aborting!"}},
        // A job appended with echo to a CR LF job file: its lines end in LF
        // and read as the job's three fields, the source alone on its line.
        LogLineCase{"JobAppendedWithEcho",
                    "2\r\nMENU.SCR\r\nMENU.OUT\r\nNNNNN\r\nS2.BBS\nS2.OUT\nNNNYN\n",
                    {"Processing MENU.SCR", "Input file S2.BBSnot present.  Aborting!",
                     "qn_conv: jobs.cfg: 1 of 2 jobs converted; stopped at job 2 (exit status 2)"}},
        // A bell and a backspace act on the screen; the log shows them as
        // their glyphs, so that the message keeps its line.
        LogLineCase{
            "BellAndBackspaceInsideAName",
            "2\r\nMENU.SCR\r\nMENU.OUT\r\nNNNNN\r\nS2\a\b.BBS\r\nS2.OUT\r\nNNNYN\r\n",
            {"Processing MENU.SCR", "Input file S2•◘.BBSnot present.  Aborting!",
             "qn_conv: jobs.cfg: 1 of 2 jobs converted; stopped at job 2 (exit status 2)"}}),
    [](const auto& tested) { return std::string(tested.param.name); });

// -q keeps of a log the lines a grep looks for, and nothing else: each
// status line, message and report as a full log has it, then the outcome
// line, without the boxes and blank lines.
struct QuietCase {
  const char* name;
  // The job file; none where it is missing.
  std::string jobFile;
  int exitStatus;
  std::vector<std::string> lines;
};

class QuietLog : public Program, public ::testing::WithParamInterface<QuietCase> {};

bool IsBoxLine(const std::string& line) {
  return line.starts_with("╔") || line.starts_with("║") || line.starts_with("╚");
}

TEST_P(QuietLog, HoldsEveryLineOfAFullLogButTheBoxesAndBlankLines) {
  const QuietCase& c = GetParam();
  TempFolder twin;
  for (const TempFolder* where : {&folder, &twin}) {
    where->Write("MENU.SCR", "menu\x13\x10");
    if (!c.jobFile.empty()) {
      where->Write("jobs.cfg", c.jobFile);
    }
  }
  const ProgramResult full = RunProgram(twin.Path(), {"jobs.cfg"});
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{"-q", "jobs.cfg"}, std::vector<std::string>{"--quiet", "jobs.cfg"},
        std::vector<std::string>{"-q", "--", "jobs.cfg"}}) {
    SCOPED_TRACE(arguments.front() + " " + arguments.back());
    const ProgramResult quiet = Run(arguments);
    EXPECT_EQ(quiet.exitStatus, c.exitStatus);
    EXPECT_EQ(full.exitStatus, c.exitStatus);
    EXPECT_EQ(Lines(quiet.output), c.lines) << quiet.output;
    std::vector<std::string> kept;
    for (const std::string& line : Lines(full.output)) {
      if (!line.empty() && !IsBoxLine(line)) {
        kept.push_back(line);
      }
    }
    EXPECT_EQ(Lines(quiet.output), kept) << full.output;
    EXPECT_EQ(quiet.output.find('\x1b'), std::string::npos);
    EXPECT_EQ(quiet.output.find('\a'), std::string::npos);
    // The standard error is as it is for a full log, and so is the work.
    EXPECT_EQ(quiet.errors, full.errors);
    EXPECT_EQ(folder.Has("MENU.OUT"), twin.Has("MENU.OUT"));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Runs, QuietLog,
    ::testing::Values(
        QuietCase{"Complete",
                  "2\r\nMENU.SCR\r\nMENU.OUT\r\nNNNNN\r\nMENU.SCR\r\nMENU.TWO\r\nNNNNN\r\n",
                  0,
                  {"Processing MENU.SCR", "Processing MENU.SCR",
                   "qn_conv: jobs.cfg: 2 of 2 jobs converted (exit status 0)"}},
        QuietCase{"MissingSource",
                  "2\r\nMENU.SCR\r\nMENU.OUT\r\nNNNNN\r\nGONE.SCR\r\nX\r\nNNNNN\r\n",
                  2,
                  {"Processing MENU.SCR", "Input file GONE.SCRnot present.  Aborting!",
                   "qn_conv: jobs.cfg: 1 of 2 jobs converted; stopped at job 2 (exit status 2)"}},
        QuietCase{"Report",
                  "1\r\nMENU.SCR\r\nno_folder/OUT\r\nNNNNN\r\n",
                  3,
                  {"Processing MENU.SCR", "Runtime error 003 at 0002:0020.",
                   "qn_conv: jobs.cfg: 0 of 1 job converted; stopped at job 1 (exit status 3)"}},
        QuietCase{"MissingJobFile",
                  "",
                  2,
                  {"Configuration file does not exist.  Aborting!",
                   "qn_conv: jobs.cfg: no job converted; stopped before the first job (exit status "
                   "2)"}},
        QuietCase{"CountNotANumber",
                  "1x\r\nMENU.SCR\r\nMENU.OUT\r\nNNNNN\r\n",
                  106,
                  {"Runtime error 106 at 0001:0020.",
                   "qn_conv: jobs.cfg: no job converted; stopped before the first job (exit status "
                   "106)"}}),
    [](const auto& tested) { return std::string(tested.param.name); });

// A typo in a script must not pass for a good run: an unknown option, an
// option after the job file or a second job file ("qn_conv *.cfg") converts
// nothing, draws nothing and says why on the standard error, with exit
// status 2.
struct ArgumentsCase {
  std::vector<std::string> arguments;
  std::string said;
};

TEST_F(Program, UnknownOptionsAndOptionsAfterTheJobFileAreRefused) {
  folder.Write("MENU.SCR", "menu\x13\x10");
  folder.Write("jobs.cfg", "1\r\nMENU.SCR\r\nMENU.SCR\r\nYNNNN\r\n");
  for (const ArgumentsCase& c : {
           ArgumentsCase{{"--bogus"}, "qn_conv: unknown option '--bogus'"},
           ArgumentsCase{{"-x"}, "qn_conv: unknown option '-x'"},
           ArgumentsCase{{"-V"}, "qn_conv: unknown option '-V'"},
           ArgumentsCase{{"--Check", "jobs.cfg"}, "qn_conv: unknown option '--Check'"},
           ArgumentsCase{{"--check=jobs.cfg"}, "qn_conv: unknown option '--check=jobs.cfg'"},
           ArgumentsCase{{"--check", "--bogus"}, "qn_conv: unknown option '--bogus'"},
           ArgumentsCase{{"jobs.cfg", "--check"}, "qn_conv: option '--check' after the job file"},
           ArgumentsCase{{"--", "jobs.cfg", "-x"}, "qn_conv: option '-x' after the job file"},
           ArgumentsCase{{"jobs.cfg", "b.cfg"},
                         "qn_conv: one job file at a time: \"b.cfg\" is left over\n"},
           ArgumentsCase{{"jobs.cfg", "jobs.cfg", "c.cfg"},
                         "qn_conv: one job file at a time: \"jobs.cfg\" is left over\n"},
           ArgumentsCase{{"--check", "jobs.cfg", "b.cfg"},
                         "qn_conv: one job file at a time: \"b.cfg\" is left over\n"},
           ArgumentsCase{{"--", "jobs.cfg", "b\ncfg"},
                         "qn_conv: one job file at a time: \"b\\x0Acfg\" is left over\n"},
           // -q quiets a run's log; the check has none.
           ArgumentsCase{{"--check", "-q", "jobs.cfg"},
                         "qn_conv: option '-q' is for a run, not for --check\n"},
           ArgumentsCase{{"--quiet", "--check", "jobs.cfg"},
                         "qn_conv: option '--quiet' is for a run, not for --check\n"},
           ArgumentsCase{{"jobs.cfg", "-q"}, "qn_conv: option '-q' after the job file"},
           ArgumentsCase{{"-qq", "jobs.cfg"}, "qn_conv: unknown option '-qq'"},
           // The backup options, as cp spells them, and nothing like them.
           ArgumentsCase{
               {"--backup=existing", "jobs.cfg"},
               "qn_conv: invalid argument 'existing' for '--backup': simple or numbered\n"},
           ArgumentsCase{{"--backup=", "jobs.cfg"},
                         "qn_conv: invalid argument '' for '--backup': simple or numbered\n"},
           ArgumentsCase{{"--backups", "jobs.cfg"}, "qn_conv: unknown option '--backups'\n"},
           ArgumentsCase{{"--suffix", ".bak", "jobs.cfg"},
                         "qn_conv: option '--suffix' needs its suffix: --suffix=SUFFIX\n"},
           ArgumentsCase{{"--suffix=", "jobs.cfg"}, "qn_conv: the backup suffix may not be empty"},
           ArgumentsCase{{"--suffix=old/", "jobs.cfg"},
                         "qn_conv: the backup suffix may not hold a '/'"},
           ArgumentsCase{{"--check", "--suffix=/", "jobs.cfg"},
                         "qn_conv: the backup suffix may not hold a '/'"},
           ArgumentsCase{{"jobs.cfg", "--backup"},
                         "qn_conv: option '--backup' after the job file: options come first\n"},
           ArgumentsCase{{"--backup", "--check", "--check", "jobs.cfg"},
                         "qn_conv: unknown option '--check'\n"},
       }) {
    const ProgramResult result = Run(c.arguments);
    EXPECT_EQ(result.exitStatus, 2) << c.said;
    EXPECT_EQ(result.output, "") << c.said;
    EXPECT_EQ(result.errors.rfind(c.said, 0), 0U) << result.errors;
    EXPECT_TRUE(result.errors.ends_with("\nTry 'qn_conv --help'.\n")) << result.errors;
    EXPECT_EQ(folder.Read("MENU.SCR"), "menu\x13\x10") << c.said;
  }
  // A lone "-" is a name, and so is anything after "--".
  folder.Write("-", "0\r\n");
  EXPECT_EQ(Run({"-"}).exitStatus, 0);
  EXPECT_EQ(Run({"jobs.cfg"}).exitStatus, 0);
  EXPECT_EQ(folder.Read("MENU.SCR"), "\x0cmenu");
}

} // namespace
} // namespace qn::testing
