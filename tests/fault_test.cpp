#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <random>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "program_runner.h"
#include "strace_tools.h"
#include "temp_folder.h"

namespace qn::testing {
namespace {

const std::string Screen = std::string(200, 's') + "\x0c\x13\x10";

class Faults : public ::testing::Test {
protected:
  TempFolder folder;
};

TEST_F(Faults, JobFileThatEndsEarlyStopsAtTheFirstMissingJob) {
  folder.Write("A.SCR", Screen);
  folder.Write("jobs.cfg", "3\r\nA.SCR\r\nA.OUT\r\nNNNNN\r\n");
  const ProgramResult result = RunProgram(folder.Path(), {"jobs.cfg"});
  EXPECT_EQ(result.exitStatus, 2);
  EXPECT_NE(result.output.find("Processing A.SCR\nInput file not present.  Aborting!"),
            std::string::npos)
      << result.output;
  EXPECT_EQ(folder.Read("A.OUT"), std::string(200, 's') + "\x0c");
  EXPECT_EQ(folder.Read("A.SCR"), Screen);
}

TEST_F(Faults, JobFilesOfRandomBytesNeverCrashOrTouchTheScreens) {
  folder.Write("MENU.SCR", Screen);
  folder.Write("NEWS", Screen);
  std::mt19937 random(4242);
  // Counts, line ends and the names of the screens turn up often enough to
  // reach the jobs; no "/" so that every name stays in the folder.
  const std::vector<std::string> fragments = {"1", "3", "\r\n", "\r",   "\n", "MENU.SCR", "NEWS",
                                              "Y", "N", " ",    "\x1A", "$",  "-"};
  for (int round = 0; round < 40; ++round) {
    std::string jobFile;
    const int length = static_cast<int>(random() % 40);
    for (int i = 0; i < length; ++i) {
      if (random() % 3 == 0) {
        char byte = static_cast<char>(random() % 256);
        jobFile.push_back(byte == '/' ? '_' : byte);
      } else {
        jobFile += fragments[random() % fragments.size()];
      }
    }
    folder.Write("jobs.cfg", jobFile);
    const ProgramResult result = RunProgram(folder.Path(), {"jobs.cfg"});
    SCOPED_TRACE("round " + std::to_string(round));
    EXPECT_TRUE(result.exitStatus == 0 || result.exitStatus == 2 || result.exitStatus == 3 ||
                result.exitStatus == 5 || result.exitStatus == 106 || result.exitStatus == 201)
        << result.exitStatus << "\n"
        << result.output;
    // A run that stops says why: a report, or a source it could not open.
    if (result.exitStatus != 0) {
      EXPECT_TRUE(result.output.find("Runtime error ") != std::string::npos ||
                  result.output.find("not present.  Aborting!") != std::string::npos)
          << result.output;
    }
    // A job may have converted a screen in place; then it holds the result.
    for (const char* name : {"MENU.SCR", "NEWS"}) {
      if (folder.Has(name)) {
        const std::string now = folder.Read(name);
        EXPECT_TRUE(now == Screen || now.find(std::string(200, 's')) == 0) << name;
      }
      folder.Write(name, Screen);
    }
  }
}

// A source that the plan found but that will not open, or a name that
// cannot be looked at again once it is locked, stops the job with the
// system's own reason and number: "the screen changed" would send the
// sysop looking for another writer that is not there.
struct OpenFailureCase {
  const char* name;
  // The call that fails, found in a first trace of the same run: the first
  // whose line holds the text, after the first call named `after` if any.
  const char* syscall;
  const char* lineHolds;
  const char* after;
  const char* error;
  int exitStatus;
  std::string errors;
};

// The number, among the calls of its name, of the first call whose line
// holds the text and that comes after a call named `after` (any call when
// that is empty); 0 when there is none.
int CallNumberOnceAfter(const std::string& trace, const std::string& syscall,
                        const std::string& text, const std::string& after) {
  std::istringstream lines(trace);
  int number = 0;
  bool past = after.empty();
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind(syscall + "(", 0) == 0) {
      ++number;
      if (past && line.find(text) != std::string::npos) {
        return number;
      }
    }
    past = past || line.rfind(after + "(", 0) == 0;
  }
  return 0;
}

class OpenFailure : public Faults, public ::testing::WithParamInterface<OpenFailureCase> {
protected:
  void SetUp() override {
    if (!HaveStrace()) {
      GTEST_SKIP() << "strace is not installed; .ci/run installs it";
    }
  }
};

TEST_P(OpenFailure, StopsTheJobWithTheSystemsReason) {
  const OpenFailureCase& c = GetParam();
  folder.Write("MENU.BBS", Screen);
  folder.Write("MENU.OUT", "old");
  folder.Write("jobs.cfg", "1\r\nMENU.BBS\r\nMENU.OUT\r\nNNNNN\r\n");
  RunProgram(folder.Path(), {"jobs.cfg"}, UnderStrace({"trace=all"}, "trace"));
  const std::string trace = folder.Read("trace");
  const int call = CallNumberOnceAfter(trace, c.syscall, c.lineHolds, c.after);
  ASSERT_GT(call, 0) << trace;
  folder.Write("MENU.OUT", "old");
  const ProgramResult result =
      RunProgram(folder.Path(), {"jobs.cfg"},
                 UnderStrace({"inject=" + std::string(c.syscall) + ":error=" + c.error +
                              ":when=" + std::to_string(call)}));
  EXPECT_EQ(result.exitStatus, c.exitStatus) << result.output;
  EXPECT_EQ(result.errors, c.errors);
  EXPECT_EQ(folder.Read("MENU.BBS"), Screen);
  EXPECT_EQ(folder.Read("MENU.OUT"), "old");
}

INSTANTIATE_TEST_SUITE_P(
    Faults, OpenFailure,
    ::testing::Values(
        OpenFailureCase{"TooManyOpenFiles", "openat", "\"MENU.BBS\", O_RDONLY|O_NONBLOCK", "",
                        "EMFILE", 4,
                        "qn_conv: job 1: cannot open the source \"MENU.BBS\": Too many open "
                        "files\n"},
        OpenFailureCase{"NoMemory", "openat", "\"MENU.BBS\", O_RDONLY|O_NONBLOCK", "", "ENOMEM", 5,
                        "qn_conv: job 1: cannot open the source \"MENU.BBS\": Cannot allocate "
                        "memory\n"},
        OpenFailureCase{"FailingDisk", "openat", "\"MENU.BBS\", O_RDONLY|O_NONBLOCK", "", "EIO", 5,
                        "qn_conv: job 1: cannot open the source \"MENU.BBS\": Input/output "
                        "error\n"},
        OpenFailureCase{"SourceLookedAtAgainOnceLocked", "newfstatat", "\"MENU.BBS\"", "flock",
                        "EIO", 100,
                        "qn_conv: job 1: cannot read the source \"MENU.BBS\": Input/output error "
                        "(Runtime error 100 at 0002:0010)\n"},
        OpenFailureCase{"DestinationLookedAtAgainOnceLocked", "newfstatat", "\"MENU.OUT\"", "flock",
                        "EIO", 5,
                        "qn_conv: job 1: cannot create \"MENU.OUT\" in the current folder: "
                        "Input/output error (Runtime error 005 at 0002:0020)\n"}),
    [](const auto& tested) { return std::string(tested.param.name); });

// Runs the program in a mount namespace of its own where one folder is
// mounted read-only, so that the file system refuses writes even to root.
class ReadOnlyFolder : public Faults {
protected:
  static constexpr const char* MountReadOnlyThenRun =
      "mount --bind \"$1\" \"$1\" && mount -o remount,bind,ro \"$1\" && shift && exec \"$@\"";

  void SetUp() override {
    std::filesystem::create_directory(folder / "ro");
    const std::string probe = "unshare " + UnshareFlags() + " sh -c '" + MountReadOnlyThenRun +
                              "' sh '" + (folder / "ro").string() + "' true >/dev/null 2>&1";
    if (std::system(probe.c_str()) != 0) {
      GTEST_SKIP() << "this machine allows no private read-only mount (unshare " << UnshareFlags()
                   << ")";
    }
  }

  // Root may make a mount namespace at once; anyone else needs a user
  // namespace around it.
  static std::string UnshareFlags() { return ::geteuid() == 0 ? "-m" : "-rm"; }

  ProgramResult Run(const std::string& jobFile) {
    folder.Write("jobs.cfg", jobFile);
    return RunProgram(folder.Path(), {"jobs.cfg"},
                      {"unshare", UnshareFlags(), "sh", "-c", MountReadOnlyThenRun, "sh",
                       (folder / "ro").string()});
  }

  void PutScreen(const std::string& name) const {
    std::filesystem::create_directories(folder / "ro");
    folder.Write("ro/" + name, Screen);
  }
};

TEST_F(ReadOnlyFolder, InPlaceConversionIsRefusedAndTheScreenKept) {
  PutScreen("MENU.SCR");
  const ProgramResult result = Run("1\r\nro/MENU.SCR\r\nro/MENU.SCR\r\nNNNYN\r\n");
  EXPECT_EQ(result.exitStatus, 5) << result.output;
  EXPECT_NE(result.output.find("Processing ro/MENU.SCR\nRuntime error 005 at 0002:0020."),
            std::string::npos)
      << result.output;
  EXPECT_EQ(folder.Read("ro/MENU.SCR"), Screen);
  EXPECT_FALSE(folder.Has("ro/MENU.000"));
}

TEST_F(ReadOnlyFolder, SourceThatCannotBeDeletedIsRefusedBeforeAnythingIsWritten) {
  PutScreen("NEWS.SCR");
  const ProgramResult result = Run("1\r\nro/NEWS.SCR\r\nNEWS.OUT\r\nNNNYY\r\n");
  EXPECT_EQ(result.exitStatus, 5) << result.output;
  EXPECT_NE(result.output.find("Runtime error 005 at 0003:0020."), std::string::npos)
      << result.output;
  EXPECT_EQ(folder.Read("ro/NEWS.SCR"), Screen);
  EXPECT_FALSE(folder.Has("NEWS.OUT"));
}

TEST_F(ReadOnlyFolder, DestinationOnAReadOnlyFolderIsAccessDenied) {
  folder.Write("IN.SCR", Screen);
  const ProgramResult result = Run("1\r\nIN.SCR\r\nro/OUT.SCR\r\nNNNNY\r\n");
  EXPECT_EQ(result.exitStatus, 5) << result.output;
  EXPECT_NE(result.output.find("Runtime error 005 at 0002:0020."), std::string::npos)
      << result.output;
  EXPECT_EQ(folder.Read("IN.SCR"), Screen);
}

} // namespace
} // namespace qn::testing
