#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "program_runner.h"
#include "temp_folder.h"

namespace qn::testing {
namespace {

const std::string Screen = std::string(130, 's') + "\x0c\x13\x10";
const std::string Converted = std::string(130, 's') + "\x0c";

// A run that stops must say so to whatever started it: the exit status is
// the failure's number, never 0, and nothing is converted that the failure
// stands in front of.
struct FailingRunCase {
  const char* name;
  void (*setUp)(const TempFolder& folder);
  std::vector<std::string> arguments;
  int exitStatus;
  // Converted by the jobs before the failure.
  std::vector<std::string> converted;
  // Never written.
  std::vector<std::string> absent;
  // Denied rights need a user whom the kernel holds to them.
  bool needsRightsChecked = false;
};

void ScreenAndJobs(const TempFolder& folder, const std::string& secondSource,
                   const std::string& secondDest) {
  folder.Write("MENU.BBS", Screen);
  folder.Write("NEWS.BBS", Screen);
  folder.Write("jobs.cfg", "2\r\nMENU.BBS\r\nMENU.OUT\r\nNNNNN\r\n" + secondSource + "\r\n" +
                               secondDest + "\r\nNNNNN\r\n");
}

void Unreadable(const TempFolder& folder, const std::string& name) {
  ::chmod((folder / name).c_str(), 0);
}

class FailingRun : public ::testing::TestWithParam<FailingRunCase> {
protected:
  void SetUp() override {
    if (GetParam().needsRightsChecked && ::geteuid() == 0) {
      if (std::system("setpriv --reuid=65534 --regid=65534 --clear-groups true 2>/dev/null") != 0) {
        GTEST_SKIP() << "root passes every right; playing another user needs setpriv";
      }
      // Root's own folder, open to the user who plays the run.
      ::chmod(folder.Path().c_str(), 0777);
      asAnotherUser = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
    }
  }

  TempFolder folder;
  std::vector<std::string> asAnotherUser;
};

TEST_P(FailingRun, EndsWithTheFailuresNumberAndConvertsNothingPastIt) {
  const FailingRunCase& c = GetParam();
  c.setUp(folder);
  const ProgramResult result = RunProgram(folder.Path(), c.arguments, asAnotherUser);
  EXPECT_EQ(result.exitStatus, c.exitStatus) << result.output;
  for (const std::string& name : c.converted) {
    EXPECT_EQ(folder.Read(name), Converted) << name;
  }
  for (const std::string& name : c.absent) {
    EXPECT_FALSE(folder.Has(name)) << name;
  }
  EXPECT_EQ(folder.Read("MENU.BBS"), Screen);
}

INSTANTIATE_TEST_SUITE_P(
    Failures, FailingRun,
    ::testing::Values(
        FailingRunCase{"JobFileMissing",
                       [](const TempFolder& f) { f.Write("MENU.BBS", Screen); },
                       {"NOSUCH.CFG"},
                       2,
                       {},
                       {}},
        FailingRunCase{"JobFileInAMissingFolder",
                       [](const TempFolder& f) { f.Write("MENU.BBS", Screen); },
                       {"nodir/jobs.cfg"},
                       3,
                       {},
                       {}},
        FailingRunCase{"JobFileIsAFolder",
                       [](const TempFolder& f) {
                         f.Write("MENU.BBS", Screen);
                         std::filesystem::create_directory(f / "jobs.cfg");
                       },
                       {"jobs.cfg"},
                       5,
                       {},
                       {}},
        FailingRunCase{"JobFileUnreadable",
                       [](const TempFolder& f) {
                         ScreenAndJobs(f, "NEWS.BBS", "NEWS.OUT");
                         Unreadable(f, "jobs.cfg");
                       },
                       {"jobs.cfg"},
                       5,
                       {},
                       {"MENU.OUT", "NEWS.OUT"},
                       true},
        FailingRunCase{"SourceMissing",
                       [](const TempFolder& f) { ScreenAndJobs(f, "GONE.BBS", "GONE.OUT"); },
                       {"jobs.cfg"},
                       2,
                       {"MENU.OUT"},
                       {"GONE.OUT"}},
        FailingRunCase{"SourceInAMissingFolder",
                       [](const TempFolder& f) { ScreenAndJobs(f, "nodir/GONE.BBS", "GONE.OUT"); },
                       {"jobs.cfg"},
                       3,
                       {"MENU.OUT"},
                       {"GONE.OUT"}},
        FailingRunCase{"SourceIsAFolder",
                       [](const TempFolder& f) {
                         ScreenAndJobs(f, "SCREENS", "SCREENS.OUT");
                         std::filesystem::create_directory(f / "SCREENS");
                       },
                       {"jobs.cfg"},
                       5,
                       {"MENU.OUT"},
                       {"SCREENS.OUT"}},
        FailingRunCase{"SourceUnreadable",
                       [](const TempFolder& f) {
                         ScreenAndJobs(f, "NEWS.BBS", "NEWS.OUT");
                         Unreadable(f, "NEWS.BBS");
                       },
                       {"jobs.cfg"},
                       5,
                       {"MENU.OUT"},
                       {"NEWS.OUT"},
                       true},
        FailingRunCase{"DestinationFolderMissing",
                       [](const TempFolder& f) { ScreenAndJobs(f, "NEWS.BBS", "NODIR/X"); },
                       {"jobs.cfg"},
                       3,
                       {"MENU.OUT"},
                       {"NODIR"}}),
    [](const auto& tested) { return std::string(tested.param.name); });

} // namespace
} // namespace qn::testing
