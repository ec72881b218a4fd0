#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "io/stop.h"
#include "run/failure_line.h"
#include "run/outcome_line.h"

namespace qn {
namespace {

// Each failure names the file it befell: in place that is the temporary
// file until the rename, and a step of no file names none.
struct LineCase {
  // Becomes the last part of the test's name through the lambda at the end of the table.
  // GoogleTest accepts only letters, digits and underscores there, and no two rows of a table may
  // share a name.
  const char* name;
  Stop failure;
  // Source, destination, temporary name and the in-place flag, in that order. The first three are
  // all text, so swapping two of them still compiles and shows up only as a wrong line. Rows that
  // leave the flag out expect the wording for a job with another destination.
  JobNames names;
  std::string line;
};

// A refusal of the plan, in its own words.
Stop Refusal(int errorNumber, FailurePlace place, int hostError, std::string reason) {
  // The reason is what sets this apart from ReportOf. With AccessDenied, DestinationCreate and
  // EACCES, ReportOf expects "cannot create ...: Permission denied", while a refusal expects
  // "cannot convert ...: <reason> (Permission denied)". A host error of 0 means the system
  // reported nothing, and the line then has no such bracket after the reason.
  return Stop{Stop::Kind::Report, errorNumber, place, hostError, std::move(reason)};
}

class FailureLines : public ::testing::TestWithParam<LineCase> {};

TEST_P(FailureLines, NameTheJobTheFileWhatWasTriedAndWhy) {
  const LineCase& c = GetParam();
  // Only the job file, the current job and the names are set; the counts keep their defaults, as
  // no expected failure line mentions them.
  RunProgress progress;
  // Set for each row, though only ReadingTheJobFile expects to see it in its line.
  progress.jobFile = "jobs.cfg";
  // Fixed for the whole table, which is why each expected line says "job 3".
  progress.current = 3;
  progress.job = c.names;
  EXPECT_EQ(FailureLine(progress, c.failure), c.line);
}

// The destination has no slash, so a failed create is expected to say "in the current folder".
// With "ro/sub/NEWS.OUT" the line names the folder instead, as "ro/sub/" with its closing slash.
const JobNames OtherName{"NEWS.BBS", "NEWS.OUT", "", false};
// Source and destination are the same and the flag is set, so a create failure names MENU.000, a
// rename failure names both files, and a refusal says "in place" rather than naming a destination.
const JobNames InPlace{"MENU.BBS", "MENU.BBS", "MENU.000", true};
// Refused before the plan named a temporary file.
const JobNames InPlaceWithoutATemporaryName{"SOCK", "SOCK", "", true};

// The bracket at the end of a line comes from two separate values: the error number, padded to
// three digits, and the place. EACCES and EROFS rows share AccessDenied and DestinationCreate, so
// both end in "005 at 0002:0020" and differ only in the system's words; a refusal at TempRename
// ends in 0003:0050 just as a failed rename does. Control bytes are expected as \x and two
// upper-case hex digits, so "a\rb" is shown as a\x0Db and the message stays on one line, whether
// the byte comes from a name, a folder or the plan's reason.
INSTANTIATE_TEST_SUITE_P(
    Places, FailureLines,
    ::testing::Values(
        LineCase{"CreateWithAnotherName",
                 ReportOf(AccessDenied, FailurePlace::DestinationCreate, EACCES), OtherName,
                 "qn_conv: job 3: cannot create \"NEWS.OUT\" in the current folder: Permission "
                 "denied (Runtime error 005 at 0002:0020)"},
        LineCase{"CreateInAFolder", ReportOf(AccessDenied, FailurePlace::DestinationCreate, EROFS),
                 JobNames{"NEWS.BBS", "ro/sub/NEWS.OUT", "", false},
                 "qn_conv: job 3: cannot create \"ro/sub/NEWS.OUT\" in its folder \"ro/sub/\": "
                 "Read-only file system (Runtime error 005 at 0002:0020)"},
        LineCase{"CreateInPlace", ReportOf(AccessDenied, FailurePlace::DestinationCreate, EACCES),
                 InPlace,
                 "qn_conv: job 3: cannot create the temporary file \"MENU.000\" in the current "
                 "folder: Permission denied (Runtime error 005 at 0002:0020)"},
        LineCase{"RenameNamesBoth", ReportOf(NotSameDevice, FailurePlace::TempRename, EXDEV),
                 InPlace,
                 "qn_conv: job 3: cannot rename the temporary file \"MENU.000\" over "
                 "\"MENU.BBS\": Invalid cross-device link (Runtime error 017 at 0003:0050)"},
        LineCase{"DeleteTheSource", ReportOf(AccessDenied, FailurePlace::SourceDelete, EPERM),
                 OtherName,
                 "qn_conv: job 3: cannot delete the source \"NEWS.BBS\": Operation not "
                 "permitted (Runtime error 005 at 0003:0020)"},
        LineCase{
            "RefusalInThePlansWords",
            Refusal(AccessDenied, FailurePlace::WritesJobFile, 0, "the job would write over it"),
            OtherName,
            "qn_conv: job 3: cannot convert \"NEWS.BBS\" to \"NEWS.OUT\": the job would "
            "write over it (Runtime error 005 at 0003:00D0)"},
        LineCase{"RefusalWithTheSystemsWords",
                 Refusal(AccessDenied, FailurePlace::DestinationCreate, EACCES,
                         "the destination cannot be created in its folder ro/"),
                 OtherName,
                 "qn_conv: job 3: cannot convert \"NEWS.BBS\" to \"NEWS.OUT\": the destination "
                 "cannot be created in its folder ro/ (Permission denied) (Runtime error 005 at "
                 "0002:0020)"},
        // Refused before anything was written: no step was tried.
        LineCase{"RefusalInPlace",
                 Refusal(AccessDenied, FailurePlace::TempRename, 0,
                         "the screen's folder keeps its names"),
                 InPlace,
                 "qn_conv: job 3: cannot convert \"MENU.BBS\" in place: the screen's folder "
                 "keeps its names (Runtime error 005 at 0003:0050)"},
        LineCase{"RefusalInPlaceBeforeATemporaryName",
                 Refusal(AccessDenied, FailurePlace::NotARegularFile, 0,
                         "only a regular file is converted in place"),
                 InPlaceWithoutATemporaryName,
                 "qn_conv: job 3: cannot convert \"SOCK\" in place: only a regular file is "
                 "converted in place (Runtime error 005 at 0003:00A0)"},
        LineCase{"HeldByAnotherRun", ReportOf(AccessDenied, FailurePlace::ScreenLocked), OtherName,
                 "qn_conv: job 3: cannot convert \"NEWS.BBS\" to \"NEWS.OUT\": another run holds "
                 "the screen or the destination; run again once it is done (Runtime error 005 at "
                 "0003:00C0)"},
        LineCase{"WriteTakenInPart", ReportOf(DiskWriteError, FailurePlace::DestinationWrite),
                 OtherName,
                 "qn_conv: job 3: cannot write \"NEWS.OUT\": the disk took only part of the "
                 "write (a full disk) (Runtime error 101 at 0002:0030)"},
        LineCase{"OutOfMemoryIsNoFilesStep",
                 ReportOf(HeapOverflowError, FailurePlace::RunFault),
                 {},
                 "qn_conv: job 3: the program ran out of memory (Runtime error 203 at "
                 "0004:0010)"},
        LineCase{"ReadingTheJobFile",
                 ReportOf(DiskReadError, FailurePlace::JobFileRead, EIO),
                 {},
                 "qn_conv: job 3: cannot read the job file \"jobs.cfg\": Input/output error "
                 "(Runtime error 100 at 0001:0010)"},
        // The plan's words hold names as they stand.
        LineCase{"ControlBytesInThePlansWordsStayOnTheLine",
                 Refusal(AccessDenied, FailurePlace::TempNameIsSource, 0,
                         "the temporary name M\aN.000 is the screen itself"),
                 {"M\aN.BBS", "M\aN.BBS", "M\aN.000", true},
                 "qn_conv: job 3: cannot convert \"M\\x07N.BBS\" in place: the temporary name "
                 "M\\x07N.000 is the screen itself (Runtime error 005 at 0003:0040)"},
        LineCase{"ControlBytesStayOnTheLine",
                 ReportOf(PathNotFound, FailurePlace::DestinationCreate, ENOENT),
                 {"S2.BBS\nS2.OUT\nNNNYN\n", "a\rb", ""},
                 "qn_conv: job 3: cannot create \"a\\x0Db\" in the current folder: No such file "
                 "or directory (Runtime error 003 at 0002:0020)"},
        LineCase{"ControlBytesOfTheFolderStayOnTheLine",
                 ReportOf(PathNotFound, FailurePlace::DestinationCreate, ENOENT),
                 {"S2.BBS", "a\nb/X", ""},
                 "qn_conv: job 3: cannot create \"a\\x0Ab/X\" in its folder \"a\\x0Ab/\": No "
                 "such file or directory (Runtime error 003 at 0002:0020)"}),
    [](const auto& tested) { return std::string(tested.param.name); });

// These two kinds of stop are expected without the "(Runtime error ...)" ending that the Report
// kind carries.
TEST(FailureLine, TheAbortsSayWhatCouldNotBeOpened) {
  RunProgress progress;
  progress.jobFile = "NO\nSUCH.CFG";
  // No current job has been set yet, so the line goes straight from the program's name to the job
  // file. The newline in that name must come out as \x0A.
  EXPECT_EQ(FailureLine(progress, Stop{Stop::Kind::JobFileNotOpened, FileNotFound,
                                       FailurePlace::JobFileRead, ENOENT}),
            "qn_conv: cannot open the job file \"NO\\x0ASUCH.CFG\": No such file or directory");
  // The same progress is used again, now with a job under way: the line gains "job 2" and names
  // the source, and the job file is no longer mentioned.
  progress.current = 2;
  progress.job.source = "SCREENS";
  EXPECT_EQ(FailureLine(progress, Stop{Stop::Kind::SourceNotOpened, AccessDenied,
                                       FailurePlace::SourceRead, EISDIR}),
            "qn_conv: job 2: cannot open the source \"SCREENS\": Is a directory");
}

// The log's last line tells a good run from a stopped one with one grep
// (for "stopped", or for "(exit status 0)"), however far the run came.
struct OutcomeCase {
  const char* name;
  // Job file, job count, jobs converted, current job, names of the current job, then the numbers
  // of the failed jobs, which may be left out. The count is optional: std::nullopt gives "no job
  // converted", while a negative count such as -4 is shown as "0 of 0 jobs".
  RunProgress progress;
  // False does not mean success: a run that went past failed jobs reaches its end with this false
  // and an exit status of 2 or 5.
  bool stopped;
  int exitStatus;
  std::string line;
};

class OutcomeLines : public ::testing::TestWithParam<OutcomeCase> {};

TEST_P(OutcomeLines, SayHowManyJobsWereConvertedAndWhereTheRunStopped) {
  const OutcomeCase& c = GetParam();
  // The exit status is handed in beside the progress and printed as given, so each row has to
  // state one that fits its story.
  EXPECT_EQ(OutcomeLine(c.progress, c.stopped, c.exitStatus), c.line);
}

// The parts come in a fixed order: the count, the failed jobs, where the run stopped, the exit
// status. In these rows "stopped at" goes with a current job that is neither converted nor failed:
// 1 converted and 2 failed with job 4 current leaves job 4 open. With 2 converted, job 3 failed
// and job 3 current, the job is already accounted for, so the line says "stopped after job 3". The
// word "job" follows the total, so 1 of 1 takes the singular, and the last two failed jobs are
// joined by "and", as in "1, 3 and 4".
INSTANTIATE_TEST_SUITE_P(
    Ends, OutcomeLines,
    ::testing::Values(
        OutcomeCase{"Complete",
                    {"jobs.cfg", 3, 3, 3, {"C", "", "", false}},
                    false,
                    0,
                    "qn_conv: jobs.cfg: 3 of 3 jobs converted (exit status 0)"},
        OutcomeCase{"OneJob",
                    {"jobs.cfg", 1, 1, 1, {"A", "", "", false}},
                    false,
                    0,
                    "qn_conv: jobs.cfg: 1 of 1 job converted (exit status 0)"},
        OutcomeCase{"NoJobAsked",
                    {"jobs.cfg", -4, 0, 0, {"", "", "", false}},
                    false,
                    0,
                    "qn_conv: jobs.cfg: 0 of 0 jobs converted (exit status 0)"},
        OutcomeCase{"StoppedAtAJob",
                    {"jobs.cfg", 3, 2, 3, {"C", "", "", false}},
                    true,
                    2,
                    "qn_conv: jobs.cfg: 2 of 3 jobs converted; stopped at job 3 (exit status 2)"},
        OutcomeCase{"StoppedBeforeTheFirstJobWithACount",
                    {"jobs.cfg", 12, 0, 0, {"", "", "", false}},
                    true,
                    201,
                    "qn_conv: jobs.cfg: 0 of 12 jobs converted; stopped before the first job "
                    "(exit status 201)"},
        OutcomeCase{"StoppedWithoutACount",
                    {"NOSUCH.CFG", std::nullopt, 0, 0, {"", "", "", false}},
                    true,
                    2,
                    "qn_conv: NOSUCH.CFG: no job converted; stopped before the first job (exit "
                    "status 2)"},
        OutcomeCase{"StoppedAfterTheLastJob",
                    {"jobs.cfg", 2, 2, 2, {"B", "", "", false}},
                    true,
                    203,
                    "qn_conv: jobs.cfg: 2 of 2 jobs converted; stopped after job 2 (exit status "
                    "203)"},
        // A run with --keep-going that went past failed jobs.
        OutcomeCase{"OneJobFailed",
                    {"jobs.cfg", 3, 2, 3, {"C", "", "", false}, {2}},
                    false,
                    2,
                    "qn_conv: jobs.cfg: 2 of 3 jobs converted; job 2 failed (exit status 2)"},
        OutcomeCase{
            "TwoJobsFailed",
            {"jobs.cfg", 5, 3, 5, {"E", "", "", false}, {2, 4}},
            false,
            2,
            "qn_conv: jobs.cfg: 3 of 5 jobs converted; jobs 2 and 4 failed (exit status 2)"},
        OutcomeCase{"ThreeJobsFailed",
                    {"jobs.cfg", 4, 1, 4, {"D", "", "", false}, {1, 3, 4}},
                    false,
                    5,
                    "qn_conv: jobs.cfg: 1 of 4 jobs converted; jobs 1, 3 and 4 failed (exit "
                    "status 5)"},
        OutcomeCase{"StoppedAtAJobAfterFailedOnes",
                    {"jobs.cfg", 5, 1, 4, {"D", "", "", false}, {2, 3}},
                    true,
                    2,
                    "qn_conv: jobs.cfg: 1 of 5 jobs converted; jobs 2 and 3 failed; stopped at job "
                    "4 (exit status 2)"},
        // The job under way failed already: the run had gone past it.
        OutcomeCase{"StoppedAfterAFailedJob",
                    {"jobs.cfg", 3, 2, 3, {"C", "", "", false}, {3}},
                    true,
                    5,
                    "qn_conv: jobs.cfg: 2 of 3 jobs converted; job 3 failed; stopped after job 3 "
                    "(exit status 5)"}),
    [](const auto& tested) { return std::string(tested.param.name); });

// A signal's lines count the failed jobs as the outcome line does.
TEST(InterruptedLines, CountTheJobsARunWentPast) {
  // One job converted and one failed makes two dealt with, so job 3 is still under way and both
  // lines must say "stopped at job 3".
  const RunProgress progress{"jobs.cfg", 4, 1, 3, {"C", "", "", false}, {2}};
  // There is neither a stopped flag nor an exit status to pass: the stop is taken for granted, and
  // the line ends without the "(exit status ...)" part.
  EXPECT_EQ(InterruptedLine(progress),
            "qn_conv: jobs.cfg: 1 of 4 jobs converted; job 2 failed; stopped at job 3");
  // The same text as the line above, except that the job file's name stands in quotes, as names do
  // in the failure lines.
  EXPECT_EQ(InterruptedFailureLine(progress),
            "qn_conv: \"jobs.cfg\": 1 of 4 jobs converted; job 2 failed; stopped at job 3");
}

} // namespace
} // namespace qn
