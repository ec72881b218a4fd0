#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

#include "program_runner.h"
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
