#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "program_for_others.h"
#include "program_runner.h"
#include "temp_folder.h"

namespace qn::testing {
namespace {

// The three bytes after the 130 letters are what a conversion with the letters NNNNN is measured
// by: the form feed stays, while 0x13 and 0x10 go, so 133 bytes become the 131 of Converted.
const std::string Screen = std::string(130, 's') + "\x0c\x13\x10";
const std::string Converted = std::string(130, 's') + "\x0c";

// A run that stops must say so to whatever started it: the exit status is
// the failure's number, never 0, the standard error (here a file, as under
// cron) says in one line which job and file failed and why, and nothing is
// converted that the failure stands in front of.
struct FailingRunCase {
  const char* name;
  // A plain function pointer, so the lambdas in the table may not capture; they reach only their
  // folder argument and names at namespace scope such as Screen.
  void (*setUp)(const TempFolder& folder);
  std::vector<std::string> arguments;
  int exitStatus;
  // Compared as a whole, so it holds its newlines, and an extra line from the program fails the
  // test. The log's last line below is given without its newline, which the test adds.
  std::string errors;
  // The log's last line; empty for a run that writes no log.
  std::string logEnd;
  // Converted by the jobs before the failure.
  std::vector<std::string> converted;
  // Never written.
  std::vector<std::string> absent;
  // Denied rights need a user whom the kernel holds to them.
  bool needsRightsChecked = false;
  // Starts the program in its place.
  std::vector<std::string> wrapper = {};
};

void ScreenAndJobs(const TempFolder& folder, const std::string& secondSource,
                   const std::string& secondDest) {
  folder.Write("MENU.BBS", Screen);
  folder.Write("NEWS.BBS", Screen);
  folder.Write("jobs.cfg",
               JobFileText({"MENU.BBS", "MENU.OUT", "NNNNN", secondSource, secondDest, "NNNNN"}));
}

// Mode 0 denies the owner too, but not root, so a row that uses this must also set
// needsRightsChecked. The file has to exist already, since chmod works on its name.
void Unreadable(const TempFolder& folder, const std::string& name) {
  ::chmod((folder / name).c_str(), 0);
}

void Readable(const TempFolder& folder, const std::string& name) {
  ::chmod((folder / name).c_str(), 0644);
}

class FailingRun : public ::testing::TestWithParam<FailingRunCase> {
protected:
  void SetUp() override {
    if (GetParam().needsRightsChecked && ::geteuid() == 0) {
      // Root passes every right: another user plays the run.
      if (const std::string why = WhyNobodyCannotRunTheProgram(); !why.empty()) {
        GTEST_SKIP() << why;
      }
      program = ProgramForOthers::Get().Path();
      // Root's own folder, open to the user who plays the run.
      ::chmod(folder.Path().c_str(), 0777);
      wrapper = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
    }
    for (const std::string& word : GetParam().wrapper) {
      wrapper.push_back(word);
    }
  }

  TempFolder folder;
  std::vector<std::string> wrapper;
  // Used as it stands unless SetUp switches to another user.
  std::string program = QN_CONV_PATH;
};

TEST_P(FailingRun, EndsWithTheFailuresNumberAndConvertsNothingPastIt) {
  const FailingRunCase& c = GetParam();
  // Must come before the run and after SetUp, which has by then opened the folder itself to the
  // other user where one is needed.
  c.setUp(folder);
  const ProgramResult result = RunProgram(folder.Path(), c.arguments, wrapper, program);
  EXPECT_EQ(result.exitStatus, c.exitStatus) << result.output;
  EXPECT_EQ(result.errors, c.errors);
  // A row without a log line demands an output that is entirely empty, not just one without a
  // summary.
  if (c.logEnd.empty()) {
    EXPECT_EQ(result.output, "");
  } else {
    // The search starts before the final newline, so it finds the end of the line before the last.
    // For "a\nb\n" it starts at index 2, finds index 1, and the rest is "b\n". With a single line
    // nothing is found, npos + 1 wraps to 0, and the whole output is compared.
    const std::size_t last = result.output.rfind('\n', result.output.size() - 2);
    EXPECT_EQ(result.output.substr(last + 1), c.logEnd + "\n") << result.output;
  }
  // Jobs finished before the failure must keep their results: a later stop may not undo or shorten
  // them.
  for (const std::string& name : c.converted) {
    EXPECT_EQ(folder.Read(name), Converted) << name;
  }
  // Checks that the failing job left no empty or partial destination behind, and that a folder
  // missing from a destination's path was not created.
  for (const std::string& name : c.absent) {
    EXPECT_FALSE(folder.Has(name)) << name;
  }
  // Read without asking whether it exists, so every row's setup function has to write MENU.BBS
  // with Screen.
  EXPECT_EQ(folder.Read("MENU.BBS"), Screen);
  if (folder.Has("NEWS.BBS")) {
    // A row may have taken all rights from this file; without giving them back, a tester who is
    // not root could not read it for the comparison.
    Readable(folder, "NEWS.BBS");
    EXPECT_EQ(folder.Read("NEWS.BBS"), Screen);
  }
}

// The last argument turns each row's name into the test's suffix, so names must be unique and made
// of letters, digits or underscores. Fields a row leaves out at its end keep their defaults: no
// change of user and no wrapper.
INSTANTIATE_TEST_SUITE_P(
    Failures, FailingRun,
    ::testing::Values(
        FailingRunCase{
            "JobFileMissing",
            [](const TempFolder& f) { f.Write("MENU.BBS", Screen); },
            {"NOSUCH.CFG"},
            2,
            "qn_conv: cannot open the job file \"NOSUCH.CFG\": No such file or directory\n",
            "qn_conv: NOSUCH.CFG: no job converted; stopped before the first job (exit status 2)",
            {},
            {}},
        FailingRunCase{
            "JobFileInAMissingFolder",
            [](const TempFolder& f) { f.Write("MENU.BBS", Screen); },
            {"nodir/jobs.cfg"},
            3,
            "qn_conv: cannot open the job file \"nodir/jobs.cfg\": No such file or directory\n",
            "qn_conv: nodir/jobs.cfg: no job converted; stopped before the first job (exit status "
            "3)",
            {},
            {}},
        FailingRunCase{
            "JobFileIsAFolder",
            [](const TempFolder& f) {
              f.Write("MENU.BBS", Screen);
              // A folder under the job file's name exists but cannot be read as a file, which
              // gives status 5 instead of the 2 of a missing name.
              std::filesystem::create_directory(f / "jobs.cfg");
            },
            {"jobs.cfg"},
            5,
            "qn_conv: cannot open the job file \"jobs.cfg\": Is a directory\n",
            "qn_conv: jobs.cfg: no job converted; stopped before the first job (exit status 5)",
            {},
            {}},
        FailingRunCase{
            "JobFileUnreadable",
            [](const TempFolder& f) {
              ScreenAndJobs(f, "NEWS.BBS", "NEWS.OUT");
              // Comes last because the job file must be complete before its rights go; afterwards
              // a tester who is not root could not write it.
              Unreadable(f, "jobs.cfg");
            },
            {"jobs.cfg"},
            5,
            "qn_conv: cannot open the job file \"jobs.cfg\": Permission denied\n",
            "qn_conv: jobs.cfg: no job converted; stopped before the first job (exit status 5)",
            {},
            {"MENU.OUT", "NEWS.OUT"},
            true},
        FailingRunCase{
            "SourceMissing",
            [](const TempFolder& f) { ScreenAndJobs(f, "GONE.BBS", "GONE.OUT"); },
            {"jobs.cfg"},
            2,
            "qn_conv: job 2: cannot open the source \"GONE.BBS\": No such file or directory\n",
            "qn_conv: jobs.cfg: 1 of 2 jobs converted; stopped at job 2 (exit status 2)",
            {"MENU.OUT"},
            {"GONE.OUT"}},
        FailingRunCase{"SourceInAMissingFolder",
                       [](const TempFolder& f) { ScreenAndJobs(f, "nodir/GONE.BBS", "GONE.OUT"); },
                       {"jobs.cfg"},
                       3,
                       "qn_conv: job 2: cannot open the source \"nodir/GONE.BBS\": No such file or "
                       "directory\n",
                       "qn_conv: jobs.cfg: 1 of 2 jobs converted; stopped at job 2 (exit status 3)",
                       {"MENU.OUT"},
                       {"GONE.OUT"}},
        FailingRunCase{"SourceIsAFolder",
                       [](const TempFolder& f) {
                         ScreenAndJobs(f, "SCREENS", "SCREENS.OUT");
                         // The job file only names SCREENS; this makes the name a folder, so the
                         // second job fails on opening its source and not on finding it.
                         std::filesystem::create_directory(f / "SCREENS");
                       },
                       {"jobs.cfg"},
                       5,
                       "qn_conv: job 2: cannot open the source \"SCREENS\": Is a directory\n",
                       "qn_conv: jobs.cfg: 1 of 2 jobs converted; stopped at job 2 (exit status 5)",
                       {"MENU.OUT"},
                       {"SCREENS.OUT"}},
        FailingRunCase{"SourceUnreadable",
                       [](const TempFolder& f) {
                         ScreenAndJobs(f, "NEWS.BBS", "NEWS.OUT");
                         // The first job's source stays readable, so the run gets through job 1
                         // and stops at job 2.
                         Unreadable(f, "NEWS.BBS");
                       },
                       {"jobs.cfg"},
                       5,
                       "qn_conv: job 2: cannot open the source \"NEWS.BBS\": Permission denied\n",
                       "qn_conv: jobs.cfg: 1 of 2 jobs converted; stopped at job 2 (exit status 5)",
                       {"MENU.OUT"},
                       {"NEWS.OUT"},
                       true},
        FailingRunCase{"DestinationFolderMissing",
                       [](const TempFolder& f) { ScreenAndJobs(f, "NEWS.BBS", "NODIR/X"); },
                       {"jobs.cfg"},
                       3,
                       "qn_conv: job 2: cannot create \"NODIR/X\" in its folder \"NODIR/\": No "
                       "such file or directory (Runtime error 003 at 0002:0020)\n",
                       "qn_conv: jobs.cfg: 1 of 2 jobs converted; stopped at job 2 (exit status 3)",
                       {"MENU.OUT"},
                       {"NODIR"}},
        FailingRunCase{"TemporaryNameInUse",
                       [](const TempFolder& f) {
                         // The same name as source and destination makes the second job a
                         // conversion in place, which goes through a temporary file named after
                         // the source with the extension 000.
                         ScreenAndJobs(f, "NEWS.BBS", "NEWS.BBS");
                         // Occupies that temporary name before the run, so the job has to stop and
                         // leave NEWS.BBS as it was.
                         f.Write("NEWS.000", "left over");
                       },
                       {"jobs.cfg"},
                       5,
                       "qn_conv: job 2: cannot convert \"NEWS.BBS\" in place: the "
                       "temporary name NEWS.000 is already in use by a leftover of a stopped "
                       "run: remove it when no run is going (Runtime error 005 at 0003:0070)\n",
                       "qn_conv: jobs.cfg: 1 of 2 jobs converted; stopped at job 2 (exit status 5)",
                       {"MENU.OUT"},
                       {}},
        FailingRunCase{
            "DestinationFull",
            [](const TempFolder& f) { ScreenAndJobs(f, "NEWS.BBS", "/dev/full"); },
            {"jobs.cfg"},
            101,
            "qn_conv: job 2: cannot write \"/dev/full\": No space left on device "
            "(Runtime error 101 at 0002:0030)\n",
            "qn_conv: jobs.cfg: 1 of 2 jobs converted; stopped at job 2 (exit status 101)",
            {"MENU.OUT"},
            {}},
        FailingRunCase{
            "CountNotANumber",
            [](const TempFolder& f) {
              f.Write("MENU.BBS", Screen);
              // Written by hand because ScreenAndJobs always gives the count 2. "1x" starts with a
              // valid digit and a job that could be done follows, so reading it as 1 would create
              // MENU.OUT, which the row forbids.
              f.Write("jobs.cfg", "1x\r\nMENU.BBS\r\nMENU.OUT\r\nNNNNN\r\n");
            },
            {"jobs.cfg"},
            106,
            "qn_conv: cannot take the job count of \"jobs.cfg\": \"1x\" is not a number "
            "(Runtime error 106 at 0001:0020)\n",
            "qn_conv: jobs.cfg: no job converted; stopped before the first job (exit status 106)",
            {},
            {"MENU.OUT"}},
        FailingRunCase{"SecondJobFile",
                       [](const TempFolder& f) { ScreenAndJobs(f, "NEWS.BBS", "NEWS.OUT"); },
                       {"jobs.cfg", "b.cfg"},
                       2,
                       "qn_conv: one job file at a time: \"b.cfg\" is left over\n"
                       "Try 'qn_conv --help'.\n",
                       "",
                       {},
                       {"MENU.OUT", "NEWS.OUT"}},
        // The check of a job file it cannot open fails as the run does, with
        // the run's line on the standard error and its own on the output.
        FailingRunCase{"CheckOfAMissingJobFile",
                       [](const TempFolder& f) { f.Write("MENU.BBS", Screen); },
                       {"--check", "NOSUCH.CFG"},
                       2,
                       "qn_conv: cannot open the job file \"NOSUCH.CFG\": No such file or "
                       "directory\n",
                       "Job file \"NOSUCH.CFG\" cannot be opened (No such file or directory): the "
                       "run would say \"Configuration file does not exist.  Aborting!\" and "
                       "convert nothing (exit status 2)",
                       {},
                       {}},
        FailingRunCase{"CheckOfAnUnreadableJobFile",
                       [](const TempFolder& f) {
                         ScreenAndJobs(f, "NEWS.BBS", "NEWS.OUT");
                         // The check itself ends with 2, while the line it prints quotes 5, the
                         // status the run ends with on the same unreadable job file.
                         Unreadable(f, "jobs.cfg");
                       },
                       {"--check", "jobs.cfg"},
                       2,
                       "qn_conv: cannot open the job file \"jobs.cfg\": Permission denied\n",
                       "Job file \"jobs.cfg\" cannot be opened (Permission denied): the run would "
                       "say \"Configuration file does not exist.  Aborting!\" and convert nothing "
                       "(exit status 5)",
                       {},
                       {"MENU.OUT", "NEWS.OUT"},
                       true},
        FailingRunCase{"CheckWithAFullStandardOutput",
                       [](const TempFolder& f) { ScreenAndJobs(f, "NEWS.BBS", "NEWS.OUT"); },
                       {"--check", "jobs.cfg"},
                       2,
                       "qn_conv: cannot write the standard output: No space left on device\n",
                       "",
                       {},
                       {"MENU.OUT", "NEWS.OUT"},
                       false,
                       {"sh", "-c", "exec \"$@\" >/dev/full", "sh"}}),

    [](const auto& tested) { return std::string(tested.param.name); });

} // namespace
} // namespace qn::testing
