#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "program_runner.h"
#include "temp_folder.h"

namespace qn::testing {
namespace {

const std::string Screen = std::string(130, 'c') + "\x13\x10\r\n";

// A job file and what a strict check of it ends with: its exit status, and
// the lines it adds on the standard error (each warning, then the count).
struct StrictCase {
  const char* name;
  std::string jobFile;
  int status;
  std::string errors;
};

void PrintTo(const StrictCase& c, std::ostream* out) {
  *out << c.name;
}

class StrictCheck : public ::testing::TestWithParam<StrictCase> {
protected:
  void SetUp() override {
    folder.Write("MENU.BBS", Screen);
    folder.Write("NEWS.BBS", Screen);
    folder.Write("ART.ANS", std::string(300, 'a'));
  }
  TempFolder folder;
};

// Strict or not, the report is the same and the scheduler's command line
// sees it on the standard output; only the status and the standard error
// differ, and only for warnings.
TEST_P(StrictCheck, FailsOnAWarningAndNamesEach) {
  const StrictCase& c = GetParam();
  folder.Write("jobs.cfg", c.jobFile);
  const ProgramResult plain = RunProgram(folder.Path(), {"--check", "jobs.cfg"});
  EXPECT_EQ(plain.errors, "");
  for (const std::vector<std::string>& options :
       {std::vector<std::string>{"--check", "--strict"}, {"--strict", "--check"}}) {
    std::vector<std::string> arguments = options;
    arguments.push_back("jobs.cfg");
    const ProgramResult strict = RunProgram(folder.Path(), arguments);
    EXPECT_EQ(strict.exitStatus, c.status) << options[0] << "\n" << strict.output;
    EXPECT_EQ(strict.output, plain.output) << options[0];
    EXPECT_EQ(strict.errors, c.errors) << options[0] << "\n" << strict.output;
  }
  // Each warning on the standard error is one of the report.
  for (std::size_t at = c.errors.find("qn_conv: warning: "); at != std::string::npos;
       at = c.errors.find("qn_conv: warning: ", at + 1)) {
    const std::size_t start = at + std::string("qn_conv: warning: ").size();
    const std::string text = c.errors.substr(start, c.errors.find('\n', start) - start);
    EXPECT_NE(plain.output.find("\nWarning: " + text + ".\n"), std::string::npos) << text << "\n"
                                                                                  << plain.output;
  }
}

INSTANTIATE_TEST_SUITE_P(
    JobFiles, StrictCheck,
    ::testing::Values(
        StrictCase{"NoWarning", "1\r\nMENU.BBS\r\nMENU.OUT\r\nNNNYN\r\n", 0, ""},
        StrictCase{"OneWarning", "1\r\nMENU.BBS\r\nMENU.OUT\r\nNNJNN\r\n", 1,
                   "qn_conv: warning: job 1's letters \"NNJNN\" hold \"J\": only Y and y set a "
                   "position, anything else counts as N\n"
                   "qn_conv: --check --strict: 1 warning, exit status 1\n"},
        StrictCase{"TwoWarningsInTheReportsOrder",
                   "2\r\nMENU.BBS\r\nBOTH.OUT \r\nNNNNN\r\nNEWS.BBS\r\nBOTH.OUT \r\nNNNNN\r\n", 1,
                   "qn_conv: warning: job 1's destination \"BOTH.OUT \" ends with a blank or a "
                   "tab, which is part of the name\n"
                   "qn_conv: warning: job 2's destination \"BOTH.OUT \" ends with a blank or a "
                   "tab, which is part of the name\n"
                   "qn_conv: warning: job 1 and job 2 both write \"BOTH.OUT \", and no job reads "
                   "it in between: what job 1 writes there is lost\n"
                   "qn_conv: --check --strict: 3 warnings, exit status 1\n"},
        // Notes inform: a screen without a marker, a chain of jobs.
        StrictCase{"NotesOnly",
                   "2\r\nART.ANS\r\nART.OUT\r\nNNNNN\r\nART.OUT\r\nART.TWO\r\nNNNNN\r\n", 0, ""},
        // A run that would stop fails the check anyway; its warnings are
        // still named.
        StrictCase{"StoppingJobWithAWarning", "1\r\nGONE.BBS\r\nGONE.OUT\r\nNNNNNN\r\n", 1,
                   "qn_conv: warning: job 1's letters line is cut at 5 characters: the run uses "
                   "\"NNNNN\" of \"NNNNNN\"\n"
                   "qn_conv: --check --strict: 1 warning, exit status 1\n"},
        StrictCase{"StoppingJobWithoutAWarning", "1\r\nGONE.BBS\r\nGONE.OUT\r\nNNNNN\r\n", 1, ""}),
    [](const auto& tested) { return std::string(tested.param.name); });

// --strict says how the check is to end, so it needs one.
TEST(StrictOption, WithoutTheCheckIsAUsageError) {
  TempFolder folder;
  folder.Write("MENU.BBS", Screen);
  folder.Write("jobs.cfg", "1\r\nMENU.BBS\r\nMENU.BBS\r\nYNNNN\r\n");
  struct UsageCase {
    std::vector<std::string> arguments;
    std::string said;
  };
  for (const UsageCase& c : {
           UsageCase{{"--strict"}, "qn_conv: option '--strict' is only for --check\n"},
           UsageCase{{"--strict", "jobs.cfg"}, "qn_conv: option '--strict' is only for --check\n"},
           UsageCase{{"--check", "jobs.cfg", "--strict"},
                     "qn_conv: option '--strict' after the job file: options come first\n"},
           UsageCase{{"--check", "--strict", "--strict", "jobs.cfg"},
                     "qn_conv: unknown option '--strict'\n"},
       }) {
    const ProgramResult result = RunProgram(folder.Path(), c.arguments);
    EXPECT_EQ(result.exitStatus, 2) << c.said;
    EXPECT_EQ(result.output, "") << c.said;
    EXPECT_EQ(result.errors, c.said + "Try 'qn_conv --help'.\n");
    EXPECT_EQ(folder.Read("MENU.BBS"), Screen) << c.said;
  }
  // After "--" it is a job file's name.
  folder.Write("--strict", "0\r\n");
  const ProgramResult named = RunProgram(folder.Path(), {"--check", "--strict", "--", "--strict"});
  EXPECT_EQ(named.exitStatus, 1) << named.output;
  EXPECT_NE(named.output.find("Job file: \"--strict\"\n"), std::string::npos) << named.output;
  EXPECT_EQ(named.errors, "");
}

} // namespace
} // namespace qn::testing
