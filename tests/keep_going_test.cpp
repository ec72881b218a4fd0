#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "foreseen_result.h"
#include "program_runner.h"
#include "strace_tools.h"
#include "temp_folder.h"
#include "text_lines.h"

namespace qn::testing {
namespace {

const std::string Screen = std::string(130, 's') + "\x0c\x13\x10";
const std::string Converted = std::string(130, 's') + "\x0c";
// What an earlier run left under a name, which a job must not take for a
// failed job's result.
const std::string Stale = "an earlier run's file";

std::string LastLine(const std::string& output) {
  const std::vector<std::string> lines = Lines(output);
  return lines.empty() ? std::string() : lines.back();
}

// With --keep-going, each job that fails is told as a stopping one is, and
// the run goes on; a job that would use what a failed one was to write is
// not begun. The exit status is the first failure's, and the log's last line
// counts the failed jobs.
struct KeepGoingCase {
  const char* name;
  // Besides MENU.BBS and NEWS.BBS, both Screen.
  void (*setUp)(const TempFolder& folder);
  std::string jobFile;
  int exitStatus;
  std::string errors;
  std::string logEnd;
  // Converted by the jobs that went through.
  std::vector<std::string> converted;
  // Never written.
  std::vector<std::string> absent;
  // Still as the run found them: each name and what it held.
  std::vector<std::pair<std::string, std::string>> kept;
};

void Nothing(const TempFolder&) {}

class KeepGoing : public ::testing::TestWithParam<KeepGoingCase> {
protected:
  TempFolder folder;
};

TEST_P(KeepGoing, TellsEachFailedJobAndGoesOn) {
  const KeepGoingCase& c = GetParam();
  folder.Write("MENU.BBS", Screen);
  folder.Write("NEWS.BBS", Screen);
  c.setUp(folder);
  folder.Write("jobs.cfg", c.jobFile);
  const ProgramResult result = RunProgram(folder.Path(), {"--keep-going", "jobs.cfg"});
  EXPECT_EQ(result.exitStatus, c.exitStatus) << result.output;
  EXPECT_EQ(result.errors, c.errors);
  EXPECT_EQ(LastLine(result.output), c.logEnd) << result.output;
  for (const std::string& name : c.converted) {
    EXPECT_EQ(folder.Read(name), Converted) << name;
  }
  for (const std::string& name : c.absent) {
    EXPECT_FALSE(folder.Has(name)) << name;
  }
  for (const auto& [name, bytes] : c.kept) {
    EXPECT_EQ(folder.Read(name), bytes) << name;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Runs, KeepGoing,
    ::testing::Values(
        KeepGoingCase{
            "MissingSourceThenAGoodJob",
            Nothing,
            JobFileText({"GONE.BBS", "GONE.OUT", "NNNNN", "MENU.BBS", "MENU.OUT", "NNNNN"}),
            2,
            "qn_conv: job 1: cannot open the source \"GONE.BBS\": No such file or directory\n",
            "qn_conv: jobs.cfg: 1 of 2 jobs converted; job 1 failed (exit status 2)",
            {"MENU.OUT"},
            {"GONE.OUT"},
            {}},
        KeepGoingCase{
            "RefusalThenAGoodJob",
            [](const TempFolder& f) { f.Write("NEWS.000", "left over"); },
            JobFileText({"NEWS.BBS", "NEWS.BBS", "NNNNN", "MENU.BBS", "MENU.OUT", "NNNNN"}),
            5,
            "qn_conv: job 1: cannot convert \"NEWS.BBS\" in place: the temporary name NEWS.000 "
            "is already in use by a leftover of a stopped run: remove it when no run is going "
            "(Runtime error 005 at 0003:0070)\n",
            "qn_conv: jobs.cfg: 1 of 2 jobs converted; job 1 failed (exit status 5)",
            {"MENU.OUT"},
            {},
            {{"NEWS.BBS", Screen}, {"NEWS.000", "left over"}}},
        KeepGoingCase{
            "RuntimeErrorThenAGoodJob",
            Nothing,
            JobFileText({"NEWS.BBS", "/dev/full", "NNNNN", "MENU.BBS", "MENU.OUT", "NNNNN"}),
            101,
            "qn_conv: job 1: cannot write \"/dev/full\": No space left on device (Runtime error "
            "101 at 0002:0030)\n",
            "qn_conv: jobs.cfg: 1 of 2 jobs converted; job 1 failed (exit status 101)",
            {"MENU.OUT"},
            {},
            {{"NEWS.BBS", Screen}}},
        // B.OUT holds an earlier run's file: job 4 would convert that in
        // place of what job 2 never wrote.
        KeepGoingCase{
            "DependentLaterJobIsNotBegun",
            [](const TempFolder& f) { f.Write("B.OUT", Stale); },
            JobFileText({"MENU.BBS", "A.OUT", "NNNNN", "GONE.BBS", "B.OUT", "NNNNN", "NEWS.BBS",
                         "C.OUT", "NNNNN", "B.OUT", "D.OUT", "NNNNN", "NEWS.BBS", "E.OUT",
                         "NNNNN"}),
            2,
            "qn_conv: job 2: cannot open the source \"GONE.BBS\": No such file or directory\n"
            "qn_conv: job 4 depends on job 2, which failed (it was to write \"B.OUT\"): not "
            "begun\n",
            "qn_conv: jobs.cfg: 3 of 5 jobs converted; jobs 2 and 4 failed (exit status 2)",
            {"A.OUT", "C.OUT", "E.OUT"},
            {"D.OUT"},
            {{"B.OUT", Stale}}},
        // The move failed, so MENU.BBS is still the only copy of its screen:
        // the job that writes over it once it has moved is not begun.
        KeepGoingCase{
            "FailedMoveKeepsItsSourceFromALaterJob",
            Nothing,
            JobFileText({"MENU.BBS", "nodir/MENU.OUT", "NNNNY", "NEWS.BBS", "MENU.BBS", "NNNNN",
                         "NEWS.BBS", "NEWS.OUT", "NNNNN"}),
            3,
            "qn_conv: job 1: cannot create \"nodir/MENU.OUT\" in its folder \"nodir/\": No such "
            "file or directory "
            "(Runtime error 003 at 0002:0020)\n"
            "qn_conv: job 2 depends on job 1, which failed (it was to delete \"MENU.BBS\"): not "
            "begun\n",
            "qn_conv: jobs.cfg: 1 of 3 jobs converted; jobs 1 and 2 failed (exit status 3)",
            {"NEWS.OUT"},
            {},
            {{"MENU.BBS", Screen}, {"NEWS.BBS", Screen}}},
        // A screen whose conversion in place was refused is not copied
        // unconverted.
        KeepGoingCase{
            "ReadingAScreenNotConvertedInPlace",
            [](const TempFolder& f) { f.Write("NEWS.000", "left over"); },
            JobFileText({"NEWS.BBS", "NEWS.BBS", "NNNNN", "NEWS.BBS", "NEWS.OUT", "NNNNN"}),
            5,
            "qn_conv: job 1: cannot convert \"NEWS.BBS\" in place: the temporary name NEWS.000 "
            "is already in use by a leftover of a stopped run: remove it when no run is going "
            "(Runtime error 005 at 0003:0070)\n"
            "qn_conv: job 2 depends on job 1, which failed (it was to write \"NEWS.BBS\"): not "
            "begun\n",
            "qn_conv: jobs.cfg: 0 of 2 jobs converted; jobs 1 and 2 failed (exit status 5)",
            {},
            {"NEWS.OUT"},
            {{"NEWS.BBS", Screen}}},
        // A job not begun leaves its own names undone for the jobs after it.
        KeepGoingCase{
            "DependentOfADependentJob",
            [](const TempFolder& f) { f.Write("B.OUT", Stale); },
            JobFileText({"GONE.BBS", "A.OUT", "NNNNN", "A.OUT", "B.OUT", "NNNNN", "B.OUT", "C.OUT",
                         "NNNNN"}),
            2,
            "qn_conv: job 1: cannot open the source \"GONE.BBS\": No such file or directory\n"
            "qn_conv: job 2 depends on job 1, which failed (it was to write \"A.OUT\"): not "
            "begun\n"
            "qn_conv: job 3 depends on job 2, which failed (it was to write \"B.OUT\"): not "
            "begun\n",
            "qn_conv: jobs.cfg: 0 of 3 jobs converted; jobs 1, 2 and 3 failed (exit status 2)",
            {},
            {"A.OUT", "C.OUT"},
            {{"B.OUT", Stale}}},
        KeepGoingCase{
            "ExitStatusIsTheFirstFailures",
            Nothing,
            JobFileText({"NEWS.BBS", "/dev/full", "NNNNN", "GONE.BBS", "GONE.OUT", "NNNNN",
                         "MENU.BBS", "MENU.OUT", "NNNNN"}),
            101,
            "qn_conv: job 1: cannot write \"/dev/full\": No space left on device (Runtime error "
            "101 at 0002:0030)\n"
            "qn_conv: job 2: cannot open the source \"GONE.BBS\": No such file or directory\n",
            "qn_conv: jobs.cfg: 1 of 3 jobs converted; jobs 1 and 2 failed (exit status 101)",
            {"MENU.OUT"},
            {"GONE.OUT"},
            {}},
        KeepGoingCase{
            "EveryJobConverted",
            Nothing,
            JobFileText({"MENU.BBS", "MENU.OUT", "NNNNN", "NEWS.BBS", "NEWS.OUT", "NNNNN"}),
            0,
            "",
            "qn_conv: jobs.cfg: 2 of 2 jobs converted (exit status 0)",
            {"MENU.OUT", "NEWS.OUT"},
            {},
            {}},
        // The job file's own failures still end the run.
        KeepGoingCase{
            "CountNotANumber",
            Nothing,
            "1x\r\nMENU.BBS\r\nMENU.OUT\r\nNNNNN\r\n",
            106,
            "qn_conv: cannot take the job count of \"jobs.cfg\": \"1x\" is not a number "
            "(Runtime error 106 at 0001:0020)\n",
            "qn_conv: jobs.cfg: no job converted; stopped before the first job (exit status 106)",
            {},
            {"MENU.OUT"},
            {}}),
    [](const auto& tested) { return std::string(tested.param.name); });

// The screen shows each failure where a stopping one would stand, and the
// next job's status line on row 8 as ever; the log gives each its own line.
TEST(KeepGoingLog, ShowsEachFailureThenTheNextJob) {
  TempFolder folder;
  folder.Write("MENU.BBS", Screen);
  folder.Write("jobs.cfg", JobFileText({"GONE.BBS", "GONE.OUT", "NNNNN", "MENU.BBS", "/dev/full",
                                        "NNNNN", "MENU.BBS", "MENU.OUT", "NNNNN"}));
  const ProgramResult result = RunProgram(folder.Path(), {"--keep-going", "-q", "jobs.cfg"});
  EXPECT_EQ(result.output, "Input file GONE.BBSnot present.  Aborting!\n"
                           "Processing MENU.BBS\n"
                           "Runtime error 101 at 0002:0030.\n"
                           "Processing MENU.BBS\n"
                           "qn_conv: jobs.cfg: 1 of 3 jobs converted; jobs 1 and 2 failed (exit "
                           "status 2)\n");
}

// Without --keep-going the same job file stops at its first failure.
TEST(KeepGoingLog, WithoutTheOptionTheFirstFailureStopsTheRun) {
  TempFolder folder;
  folder.Write("MENU.BBS", Screen);
  folder.Write("jobs.cfg",
               JobFileText({"GONE.BBS", "GONE.OUT", "NNNNN", "MENU.BBS", "MENU.OUT", "NNNNN"}));
  const ProgramResult result = RunProgram(folder.Path(), {"-q", "jobs.cfg"});
  EXPECT_EQ(result.exitStatus, 2);
  EXPECT_EQ(LastLine(result.output),
            "qn_conv: jobs.cfg: 0 of 2 jobs converted; stopped at job 1 (exit status 2)");
  EXPECT_FALSE(folder.Has("MENU.OUT"));
}

// The options stand among the others, in any order, before the job file.
TEST(KeepGoingOption, StandsAnywhereAmongTheOptions) {
  TempFolder folder;
  folder.Write("MENU.BBS", Screen);
  folder.Write("jobs.cfg",
               JobFileText({"GONE.BBS", "GONE.OUT", "NNNNN", "MENU.BBS", "MENU.OUT", "NNNNN"}));
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{"--keep-going", "-q", "jobs.cfg"},
        {"-q", "--keep-going", "jobs.cfg"},
        {"--keep-going", "--", "jobs.cfg"}}) {
    std::filesystem::remove(folder / "MENU.OUT");
    const ProgramResult result = RunProgram(folder.Path(), arguments);
    EXPECT_EQ(result.exitStatus, 2) << arguments[0] << " " << arguments[1];
    EXPECT_EQ(folder.Read("MENU.OUT"), Converted) << arguments[0] << " " << arguments[1];
  }
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{"--check", "--keep-going", "jobs.cfg"},
        {"--keep-going", "--check", "jobs.cfg"},
        {"--check", "--strict", "--keep-going", "jobs.cfg"}}) {
    const ProgramResult check = RunProgram(folder.Path(), arguments);
    EXPECT_NE(check.output.find("Result: the run would convert 1 of 2 jobs; job 1 would fail"),
              std::string::npos)
        << check.output;
  }
}

TEST(KeepGoingOption, AfterTheJobFileIsRefusedAndAfterDashDashIsAName) {
  TempFolder folder;
  folder.Write("MENU.BBS", Screen);
  folder.Write("jobs.cfg", JobFileText({"MENU.BBS", "MENU.OUT", "NNNNN"}));
  const ProgramResult after = RunProgram(folder.Path(), {"jobs.cfg", "--keep-going"});
  EXPECT_EQ(after.exitStatus, 2);
  EXPECT_EQ(after.errors, "qn_conv: option '--keep-going' after the job file: options come "
                          "first\nTry 'qn_conv --help'.\n");
  EXPECT_FALSE(folder.Has("MENU.OUT"));
  folder.Write("--keep-going", JobFileText({"MENU.BBS", "MENU.OUT", "NNNNN"}));
  const ProgramResult named = RunProgram(folder.Path(), {"-q", "--", "--keep-going"});
  EXPECT_EQ(named.exitStatus, 0) << named.output;
  EXPECT_EQ(LastLine(named.output), "qn_conv: --keep-going: 1 of 1 job converted (exit status 0)");
}

// What the check with --keep-going foresees, the run with it then does: the
// same count, the same failed jobs, the first failure's message and status.
struct ForeseenCase {
  const char* name;
  void (*setUp)(const TempFolder& folder);
  std::string jobFile;
  int checkStatus;
  // The check's last line.
  std::string result;
  // Lines the check gives its jobs.
  std::vector<std::string> said;
};

class KeepGoingForeseen : public ::testing::TestWithParam<ForeseenCase> {
protected:
  TempFolder folder;
};

TEST_P(KeepGoingForeseen, IsTheRunThatFollows) {
  const ForeseenCase& c = GetParam();
  folder.Write("MENU.BBS", Screen);
  folder.Write("NEWS.BBS", Screen);
  c.setUp(folder);
  folder.Write("jobs.cfg", c.jobFile);
  const ProgramResult check = RunProgram(folder.Path(), {"--check", "--keep-going", "jobs.cfg"});
  EXPECT_EQ(check.exitStatus, c.checkStatus) << check.output;
  EXPECT_EQ(LastLine(check.output), c.result) << check.output;
  for (const std::string& line : c.said) {
    EXPECT_NE(check.output.find(line + "\n"), std::string::npos) << line << "\n" << check.output;
  }

  const ProgramResult run = RunProgram(folder.Path(), {"--keep-going", "-q", "jobs.cfg"});
  const std::string runEnd = LastLine(run.output);
  if (check.output.find("Result: the run would convert every job") != std::string::npos) {
    EXPECT_EQ(run.exitStatus, 0) << run.output;
    return;
  }
  const std::string count = CountOfKeepingGoing(check.output);
  ASSERT_FALSE(count.empty()) << check.output;
  EXPECT_NE(runEnd.find(": " + count + " (exit status "), std::string::npos) << count << "\n"
                                                                             << runEnd;
  const std::optional<ForeseenResult> foreseen = ForeseenResultOf(check.output);
  ASSERT_TRUE(foreseen.has_value()) << check.output;
  EXPECT_EQ(run.exitStatus, foreseen->exitStatus) << run.output;
  EXPECT_NE(run.output.find(foreseen->message + "\n"), std::string::npos)
      << foreseen->message << "\n"
      << run.output;
}

INSTANTIATE_TEST_SUITE_P(
    JobFiles, KeepGoingForeseen,
    ::testing::Values(
        ForeseenCase{
            "RefusalAndItsDependent",
            [](const TempFolder& f) { f.Write("NEWS.000", "left over"); },
            JobFileText({"MENU.BBS", "A.OUT", "NNNNN", "NEWS.BBS", "NEWS.BBS", "NNNNN", "MENU.BBS",
                         "C.OUT", "NNNNN", "NEWS.BBS", "D.OUT", "NNNNN", "A.OUT", "E.OUT",
                         "NNNNN"}),
            1,
            "Result: the run would convert 3 of 5 jobs; jobs 2 and 4 would fail, the first "
            "saying \"Runtime error 005 at 0003:0070.\" (exit status 5): cannot convert "
            "\"NEWS.BBS\" in place: the temporary name NEWS.000 is already in use by a leftover "
            "of a stopped run: remove it when no run is going.",
            {"  the job fails here: cannot convert \"NEWS.BBS\" in place: the temporary name "
             "NEWS.000 is already in use by a leftover of a stopped run: remove it when no run is "
             "going; the run goes on",
             "  not begun:   job 4 depends on job 2, which failed (it was to write \"NEWS.BBS\")",
             // What job 1 writes, job 5 still reads.
             "  source:      \"A.OUT\" (line 14), written by job 1"}},
        ForeseenCase{
            "MissingSourceAndAMoveKept",
            Nothing,
            JobFileText({"MENU.BBS", "nodir/X", "NNNNY", "GONE.BBS", "G.OUT", "NNNNN", "NEWS.BBS",
                         "MENU.BBS", "NNNNN"}),
            1,
            "Result: the run would convert 0 of 3 jobs; jobs 1, 2 and 3 would fail, the first "
            "saying \"Runtime error 003 at 0002:0020.\" (exit status 3): cannot create "
            "\"nodir/X\" in its folder \"nodir/\": No such file or directory.",
            {"  not begun:   job 3 depends on job 1, which failed (it was to delete "
             "\"MENU.BBS\")"}},
        // In place through another name of the file, letter 5 makes no
        // difference: the job was never to delete or change what the
        // source's own name holds, and a job that reads it goes on.
        ForeseenCase{
            "InPlaceThroughAHardLinkHoldsBackOnlyTheLink",
            [](const TempFolder& f) {
              std::filesystem::create_hard_link(f / "MENU.BBS", f / "LINK.BBS");
              f.Write("LINK.000", "left over");
            },
            JobFileText({"MENU.BBS", "LINK.BBS", "NNNNY", "MENU.BBS", "T.OUT", "NNNNN"}),
            1,
            "Result: the run would convert 1 of 2 jobs; job 1 would fail, saying \"Runtime error "
            "005 at 0003:0070.\" (exit status 5): cannot convert \"MENU.BBS\" in place: the "
            "temporary name LINK.000 is already in use by a leftover of a stopped run: remove it "
            "when no run is going.",
            {"  changes:     creates \"T.OUT\""}},
        ForeseenCase{"OneFailure",
                     Nothing,
                     JobFileText({"GONE.BBS", "G.OUT", "NNNNN", "MENU.BBS", "MENU.OUT", "NNNNN"}),
                     1,
                     "Result: the run would convert 1 of 2 jobs; job 1 would fail, saying \"Input "
                     "file GONE.BBSnot present.  Aborting!\" (exit status 2): cannot open the "
                     "source \"GONE.BBS\": No such file or directory.",
                     {}},
        ForeseenCase{"EveryJob",
                     Nothing,
                     JobFileText({"MENU.BBS", "MENU.OUT", "NNNNN", "MENU.OUT", "M2.OUT", "NNNNN"}),
                     0,
                     "Result: the run would convert every job (exit status 0).",
                     {}}),
    [](const auto& tested) { return std::string(tested.param.name); });

// Under --backup a job was to write its backup name too, where an earlier
// run's backup may stand: a later job that reads or writes that name would
// take the old backup for the one the failed job never made. The check
// with the same options leaves out the same job.
struct BackupNameCase {
  const char* name;
  // Besides MENU.BBS and NEWS.BBS, both Screen.
  void (*setUp)(const TempFolder& folder);
  std::vector<std::string> options;
  std::string jobFile;
  // The dependency, as the check and the run word it; empty when the later
  // job goes on.
  std::string dependency;
  // Never written.
  std::vector<std::string> absent;
  // Still as the run found them.
  std::vector<std::pair<std::string, std::string>> kept;
};

void PrintTo(const BackupNameCase& c, std::ostream* out) {
  *out << c.name;
}

class KeepGoingWithBackup : public ::testing::TestWithParam<BackupNameCase> {
protected:
  TempFolder folder;
};

TEST_P(KeepGoingWithBackup, LeavesOutAJobThatUsesTheFailedJobsBackupName) {
  const BackupNameCase& c = GetParam();
  folder.Write("MENU.BBS", Screen);
  folder.Write("NEWS.BBS", Screen);
  c.setUp(folder);
  folder.Write("jobs.cfg", c.jobFile);
  std::vector<std::string> checkArguments = {"--check", "--keep-going"};
  checkArguments.insert(checkArguments.end(), c.options.begin(), c.options.end());
  checkArguments.push_back("jobs.cfg");
  const ProgramResult check = RunProgram(folder.Path(), checkArguments);
  const std::string count = CountOfKeepingGoing(check.output);
  ASSERT_FALSE(count.empty()) << check.output;
  EXPECT_EQ(check.output.find("  not begun:   " + c.dependency + "\n") != std::string::npos,
            !c.dependency.empty())
      << check.output;

  std::vector<std::string> runArguments = {"--keep-going", "-q"};
  runArguments.insert(runArguments.end(), c.options.begin(), c.options.end());
  runArguments.push_back("jobs.cfg");
  const ProgramResult run = RunProgram(folder.Path(), runArguments);
  EXPECT_NE(LastLine(run.output).find(": " + count + " (exit status "), std::string::npos)
      << count << "\n"
      << run.output;
  EXPECT_EQ(run.errors.find("qn_conv: " + c.dependency + ": not begun\n") != std::string::npos,
            !c.dependency.empty())
      << run.errors;
  for (const std::string& name : c.absent) {
    EXPECT_FALSE(folder.Has(name)) << name;
  }
  for (const auto& [name, bytes] : c.kept) {
    EXPECT_EQ(folder.Read(name), bytes) << name;
  }
}

void StaleBackupAndLeftover(const TempFolder& f) {
  f.Write("MENU.BBS~", Stale);
  f.Write("MENU.000", "left over");
}

INSTANTIATE_TEST_SUITE_P(
    JobFiles, KeepGoingWithBackup,
    ::testing::Values(
        BackupNameCase{
            "ReadingTheBackupOfAScreenNotConvertedInPlace",
            StaleBackupAndLeftover,
            {"--backup"},
            JobFileText({"MENU.BBS", "MENU.BBS", "NNNNN", "MENU.BBS~", "X.OUT", "NNNNN"}),
            "job 2 depends on job 1, which failed (it was to write \"MENU.BBS~\")",
            {"X.OUT"},
            {{"MENU.BBS~", Stale}, {"MENU.BBS", Screen}}},
        // The old destination was to be kept; the next job would write over
        // the earlier run's backup in its place.
        BackupNameCase{
            "WritingOverTheBackupOfADestinationNotReplaced",
            StaleBackupAndLeftover,
            {"--backup"},
            JobFileText({"NEWS.BBS", "MENU.BBS", "NNNNN", "NEWS.BBS", "MENU.BBS~", "NNNNN"}),
            "job 2 depends on job 1, which failed (it was to write \"MENU.BBS~\")",
            {},
            {{"MENU.BBS~", Stale}, {"MENU.BBS", Screen}}},
        BackupNameCase{
            "ReadingTheBackupOfASourceNotMoved",
            [](const TempFolder& f) { f.Write("MENU.BBS.old", Stale); },
            {"--backup", "--suffix=.old"},
            JobFileText({"MENU.BBS", "nodir/M.OUT", "NNNNY", "MENU.BBS.old", "X.OUT", "NNNNN"}),
            "job 2 depends on job 1, which failed (it was to write \"MENU.BBS.old\")",
            {"X.OUT"},
            {{"MENU.BBS.old", Stale}, {"MENU.BBS", Screen}}},
        // Through a link the backup is kept beside the file it leads to.
        BackupNameCase{
            "ReadingTheBackupBesideTheFileALinkLeadsTo",
            [](const TempFolder& f) {
              StaleBackupAndLeftover(f);
              std::filesystem::create_directory_symlink(".", f / "here");
              std::filesystem::create_symlink("MENU.BBS", f / "LINK.BBS");
            },
            {"--backup"},
            JobFileText({"LINK.BBS", "LINK.BBS", "NNNNN", "here/MENU.BBS~", "X.OUT", "NNNNN"}),
            "job 2 depends on job 1, which failed (it was to write \"MENU.BBS~\")",
            {"X.OUT"},
            {{"MENU.BBS~", Stale}, {"MENU.BBS", Screen}}},
        // No older backup stands under a numbered name, which is always a
        // new one: the earlier run's backup is no name the job was to write.
        // Job 1 is refused for the name job 2 writes; where nothing stands
        // under it, nothing can be taken for a backup never made, and job 2
        // goes on.
        BackupNameCase{
            "WritingABackupNameUnderWhichNothingStands",
            Nothing,
            {"--backup"},
            JobFileText({"MENU.BBS", "MENU.BBS", "NNNNN", "NEWS.BBS", "MENU.BBS~", "NNNNN"}),
            "",
            {},
            {{"MENU.BBS", Screen}, {"MENU.BBS~", Converted}}},
        BackupNameCase{
            "ReadingAnOlderNumberedBackup",
            [](const TempFolder& f) {
              f.Write("MENU.BBS.~1~", Stale);
              f.Write("MENU.000", "left over");
            },
            {"--backup=numbered"},
            JobFileText({"MENU.BBS", "MENU.BBS", "NNNNN", "MENU.BBS.~1~", "X.OUT", "NNNNN"}),
            "",
            {"MENU.BBS.~2~"},
            {{"MENU.BBS.~1~", Stale}, {"X.OUT", Stale}}},
        // Without --backup the name is nobody's.
        BackupNameCase{
            "WithoutBackupTheNameIsNoJobs",
            StaleBackupAndLeftover,
            {},
            JobFileText({"MENU.BBS", "MENU.BBS", "NNNNN", "MENU.BBS~", "X.OUT", "NNNNN"}),
            "",
            {},
            {{"X.OUT", Stale}}}),
    [](const auto& tested) { return std::string(tested.param.name); });

// Runs that go past a failed job, disturbed for real at a system call that
// a trace of an undisturbed run finds.
class KeepGoingTraced : public ::testing::Test {
protected:
  void SetUp() override {
    if (!HaveStrace()) {
      GTEST_SKIP() << "strace is not installed; .ci/run installs it";
    }
    folder.Write("MENU.BBS", Screen);
    folder.Write("jobs.cfg", JobFileText({"GONE.BBS", "GONE.OUT", "NNNNN", "MENU.BBS", "MENU.BBS",
                                          "NNNNN", "NEWS.BBS", "NEWS.OUT", "NNNNN"}));
  }

  ProgramResult RunSignalledAt(const std::string& syscall, const std::string& after) {
    const std::string traceFile = (folder / "trace").string();
    RunProgram(folder.Path(), {"--keep-going", "jobs.cfg"},
               UnderStrace({"trace=" + syscall + "," + after}, traceFile));
    const int call = CallNumberAfter(folder.Read("trace"), syscall, 1, after, "");
    EXPECT_GT(call, 0) << folder.Read("trace");
    std::filesystem::remove(folder / "trace");
    folder.Write("MENU.BBS", Screen);
    folder.Write("NEWS.BBS", Screen);
    return RunProgram(
        folder.Path(), {"--keep-going", "jobs.cfg"},
        UnderStrace({"inject=" + syscall + ":signal=TERM:when=" + std::to_string(call)}));
  }

  TempFolder folder;
};

// A signal still ends a run that goes on past its failures, and its line
// counts them: until the job under way has its result, and once it has.
TEST_F(KeepGoingTraced, ASignalBeforeTheJobsResultStands) {
  // The temporary file's flush, before the rename.
  const ProgramResult result = RunSignalledAt("fsync", "openat");
  EXPECT_EQ(result.endedBySignal, SIGTERM) << result.output;
  EXPECT_EQ(LastLine(result.output),
            "qn_conv: jobs.cfg: 0 of 3 jobs converted; job 1 failed; stopped at job 2 by SIGTERM");
  EXPECT_EQ(result.errors,
            "qn_conv: job 1: cannot open the source \"GONE.BBS\": No such file or directory\n"
            "qn_conv: \"jobs.cfg\": 0 of 3 jobs converted; job 1 failed; stopped at job 2 by "
            "SIGTERM\n");
  EXPECT_EQ(folder.Read("MENU.BBS"), Screen);
  EXPECT_FALSE(folder.Has("MENU.000"));
  EXPECT_FALSE(folder.Has("NEWS.OUT"));
}

TEST_F(KeepGoingTraced, ASignalOnceTheJobsResultStands) {
  // The folder's flush, after the exchange with the screen.
  const ProgramResult result = RunSignalledAt("fsync", "renameat2");
  EXPECT_EQ(result.endedBySignal, SIGTERM) << result.output;
  EXPECT_EQ(LastLine(result.output),
            "qn_conv: jobs.cfg: 1 of 3 jobs converted; job 1 failed; stopped after job 2 by "
            "SIGTERM");
  EXPECT_EQ(folder.Read("MENU.BBS"), Converted);
  EXPECT_FALSE(folder.Has("NEWS.OUT"));
}

// A job whose result stands though the folder's flush after it failed is
// converted: the failure gives the exit status, and the job after it reads
// the converted screen.
TEST_F(KeepGoingTraced, AJobWhoseResultStandsIsConvertedThoughAStepAfterItFailed) {
  folder.Write("jobs.cfg",
               JobFileText({"MENU.BBS", "MENU.BBS", "NNNNN", "MENU.BBS", "MENU.OUT", "NNNNN"}));
  const std::string traceFile = (folder / "trace").string();
  RunProgram(folder.Path(), {"--keep-going", "jobs.cfg"},
             UnderStrace({"trace=fsync,renameat2"}, traceFile));
  const int flush = CallNumberAfter(folder.Read("trace"), "fsync", 1, "renameat2", "");
  ASSERT_GT(flush, 0) << folder.Read("trace");
  folder.Write("MENU.BBS", Screen);
  std::filesystem::remove(folder / "MENU.OUT");
  const ProgramResult result =
      RunProgram(folder.Path(), {"--keep-going", "jobs.cfg"},
                 UnderStrace({"inject=fsync:error=EIO:when=" + std::to_string(flush)}));
  EXPECT_EQ(result.exitStatus, 101) << result.output;
  EXPECT_EQ(result.errors, "qn_conv: job 1: cannot flush the folder of the temporary file "
                           "\"MENU.000\" to disk: Input/output error (Runtime error 101 at "
                           "0003:00B0)\n");
  EXPECT_EQ(LastLine(result.output), "qn_conv: jobs.cfg: 2 of 2 jobs converted (exit status 101)");
  EXPECT_EQ(folder.Read("MENU.BBS"), Converted);
  EXPECT_EQ(folder.Read("MENU.OUT"), Converted);
}

// A job that fails half-way writing over a file leaves it half written under
// every name it has: a later job that reads it by another name is held back
// as one that reads it by the same name is.
TEST(KeepGoingHardLinks, AFileHalfWrittenIsHeldBackUnderItsOtherNames) {
  TempFolder folder;
  std::string large;
  for (int block = 0; block < 64; ++block) {
    large += std::string(127, static_cast<char>('a' + (block % 26))) + "\x02";
  }
  folder.Write("A.BBS", large + "\x13\x10");
  folder.Write("D.OUT", "an old destination");
  std::filesystem::create_hard_link(folder / "D.OUT", folder / "H");
  folder.Write("jobs.cfg", JobFileText({"A.BBS", "D.OUT", "NNNNN", "H", "X.OUT", "NNNNN"}));
  // A limit of 4 KiB on a file's size: job 1 fails at its first write past it.
  const ProgramResult run = RunProgram(folder.Path(), {"--keep-going", "jobs.cfg"},
                                       {"sh", "-c", "ulimit -f 4 && exec \"$@\"", "sh"});
  EXPECT_EQ(run.exitStatus, 101) << run.output << run.errors;
  EXPECT_NE(run.errors.find("qn_conv: job 2 depends on job 1, which failed (it was to write "
                            "\"D.OUT\", of which \"H\" is another name): not begun"),
            std::string::npos)
      << run.errors;
  EXPECT_FALSE(folder.Has("X.OUT"));
  EXPECT_EQ(LastLine(run.output),
            "qn_conv: jobs.cfg: 0 of 2 jobs converted; jobs 1 and 2 failed (exit status 101)");
}

// Under --backup the same: the job whose result stands wrote the screen, so
// the job after it on the same screen keeps the first backup, the original,
// and makes none of its own over it.
TEST_F(KeepGoingTraced, AJobWhoseResultStandsKeepsTheFirstBackupThoughAStepAfterItFailed) {
  folder.Write("jobs.cfg",
               JobFileText({"MENU.BBS", "MENU.BBS", "NNNNN", "MENU.BBS", "MENU.BBS", "NNNNN"}));
  const std::string traceFile = (folder / "trace").string();
  RunProgram(folder.Path(), {"--backup", "--keep-going", "jobs.cfg"},
             UnderStrace({"trace=fsync,renameat2"}, traceFile));
  const int flush = CallNumberAfter(folder.Read("trace"), "fsync", 1, "renameat2", "");
  ASSERT_GT(flush, 0) << folder.Read("trace");
  std::filesystem::remove(folder / "trace");
  std::filesystem::remove(folder / "MENU.BBS~");
  folder.Write("MENU.BBS", Screen);
  const ProgramResult result =
      RunProgram(folder.Path(), {"--backup", "--keep-going", "jobs.cfg"},
                 UnderStrace({"inject=fsync:error=EIO:when=" + std::to_string(flush)}));
  EXPECT_EQ(result.exitStatus, 101) << result.output;
  EXPECT_EQ(LastLine(result.output), "qn_conv: jobs.cfg: 2 of 2 jobs converted (exit status 101)");
  EXPECT_EQ(folder.Read("MENU.BBS~"), Screen);
  EXPECT_EQ(folder.Read("MENU.BBS"), Converted);
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder.Path())) {
    names.insert(entry.path().filename().string());
  }
  EXPECT_EQ(names, (std::set<std::string>{"MENU.BBS", "MENU.BBS~", "jobs.cfg"}));
}

// Running out of memory still ends the run, however many jobs are left and
// whatever memory there is again after it; its status is the first
// failure's.
TEST_F(KeepGoingTraced, RunningOutOfMemoryStillEndsTheRun) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer's own allocator ends the program when memory runs out";
#endif
  // Large enough that the job's buffers are allocated once its temporary
  // file exists; without glibc's padding each allocation past the top of
  // the heap asks the kernel.
  const std::string large = std::string(200000, 'i') + "\x13\x10";
  folder.Write("MENU.BBS", large);
  const std::vector<std::string> unpadded = {"env", "GLIBC_TUNABLES=glibc.malloc.top_pad=0"};
  const std::string traceFile = (folder / "trace").string();
  std::vector<std::string> tracing = unpadded;
  for (const std::string& word : UnderStrace({"trace=openat,brk,mmap"}, traceFile)) {
    tracing.push_back(word);
  }
  RunProgram(folder.Path(), {"--keep-going", "jobs.cfg"}, tracing);
  const std::string trace = folder.Read("trace");
  folder.Write("MENU.BBS", large);
  folder.Write("NEWS.BBS", Screen);
  std::filesystem::remove(folder / "NEWS.OUT");
  const int heap = CallsBefore(trace, "brk", "openat", "\"MENU.000\"");
  const int mapped = CallsBefore(trace, "mmap", "openat", "\"MENU.000\"");
  std::vector<std::string> refusing = unpadded;
  for (const std::string& word :
       UnderStrace({"inject=brk:retval=0:when=" + std::to_string(heap + 1) + ".." +
                        std::to_string(heap + 20),
                    "inject=mmap:error=ENOMEM:when=" + std::to_string(mapped + 1) + ".." +
                        std::to_string(mapped + 20)})) {
    refusing.push_back(word);
  }
  const ProgramResult result = RunProgram(folder.Path(), {"--keep-going", "jobs.cfg"}, refusing);
  EXPECT_EQ(result.exitStatus, 2) << result.endedBySignal << "\n" << result.output;
  EXPECT_NE(result.output.find("Runtime error 203 at 0004:0010."), std::string::npos)
      << result.output;
  EXPECT_EQ(folder.Read("MENU.BBS"), large);
  EXPECT_FALSE(folder.Has("MENU.000"));
  EXPECT_FALSE(folder.Has("NEWS.OUT"));
}

// The number, among the reads of a trace, of the second read of the file
// opened under the name; 0 when there is none.
int SecondReadOf(const std::string& trace, const std::string& name) {
  std::string fd;
  int reads = 0;
  int ofTheFile = 0;
  for (const std::string& line : Lines(trace)) {
    if (fd.empty() && line.rfind("openat(", 0) == 0 &&
        line.find("\"" + name + "\"") != std::string::npos) {
      fd = line.substr(line.rfind("= ") + 2);
    } else if (line.rfind("read(", 0) == 0) {
      ++reads;
      if (!fd.empty() && line.rfind("read(" + fd + ",", 0) == 0 && ++ofTheFile == 2) {
        return reads;
      }
    }
  }
  return 0;
}

// The job file read through a pipe, a block at a time: the read of job 2's
// lines fails once job 1 has failed. Under --backup the run reads every job
// before the first, and meets the failed read at the job it was reading all
// the same.
TEST(KeepGoingJobFile, AReadErrorStillEndsTheRun) {
  if (!HaveStrace()) {
    GTEST_SKIP() << "strace is not installed; .ci/run installs it";
  }
  for (const std::vector<std::string>& options :
       {std::vector<std::string>{"--keep-going"},
        std::vector<std::string>{"--keep-going", "--backup"}}) {
    SCOPED_TRACE(options.back());
    TempFolder folder;
    folder.Write("MENU.BBS", Screen);
    const std::string firstJob = "GONE.BBS\r\nGONE.OUT\r\nNNNNN\r\n";
    // The count's line pads the first block, which job 1's lines end.
    const std::string count = "2" + std::string(128 - firstJob.size() - 3, ' ') + "\r\n";
    ASSERT_EQ(count.size() + firstJob.size(), 128U);
    folder.Write("jobs.txt", count + firstJob + "MENU.BBS\r\nMENU.OUT\r\nNNNNN\r\n");
    const std::string traceFile = (folder / "trace").string();
    const auto piped = [&](const std::vector<std::string>& strace) {
      std::vector<std::string> wrapper = {"sh", "-c", "cat jobs.txt | exec \"$@\" /dev/stdin",
                                          "sh"};
      wrapper.insert(wrapper.end(), strace.begin(), strace.end());
      return RunProgram(folder.Path(), options, wrapper);
    };
    piped(UnderStrace({"trace=openat,read"}, traceFile));
    const int second = SecondReadOf(folder.Read("trace"), "/dev/stdin");
    ASSERT_GT(second, 0) << folder.Read("trace");
    std::filesystem::remove(folder / "MENU.OUT");
    const ProgramResult result =
        piped(UnderStrace({"inject=read:error=EIO:when=" + std::to_string(second)}));
    EXPECT_EQ(result.exitStatus, 2) << result.output;
    EXPECT_EQ(result.errors,
              "qn_conv: job 1: cannot open the source \"GONE.BBS\": No such file or directory\n"
              "qn_conv: job 2: cannot read the job file \"/dev/stdin\": Input/output error "
              "(Runtime error 100 at 0001:0010)\n");
    EXPECT_NE(result.output.find("\nRuntime error 100 at 0001:0010.\n"), std::string::npos)
        << result.output;
    EXPECT_EQ(LastLine(result.output), "qn_conv: /dev/stdin: 0 of 2 jobs converted; job 1 failed; "
                                       "stopped at job 2 (exit status 2)");
    EXPECT_FALSE(folder.Has("MENU.OUT"));
  }
}

} // namespace
} // namespace qn::testing
