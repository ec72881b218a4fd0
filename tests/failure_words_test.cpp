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

const std::string Screen = std::string(130, 's') + "\x0c\x13\x10";

// Where the run is started, so that the system refuses for real.
enum class Where {
  AsItIs,
  // As another user (nobody), whom the kernel holds to the rights.
  AsAnotherUser,
  // In a mount namespace of its own, where the shell words first mount
  // what the job meets, inside the test's folder.
  InAMountNamespace,
};

// A failure whose line names the file, the folder where a file is created,
// and the system's own words: the run's line on the standard error and,
// where the plan decides it, the check's two lines say the same words.
struct WordsCase {
  const char* name;
  void (*setUp)(const TempFolder& folder);
  std::string jobFile;
  Where where;
  // The mount namespace's shell words, or the folder the run starts in and
  // that holds the job file (the test's own folder when nothing).
  const char* mountOrStart;
  int exitStatus;
  std::string words;
  std::string report;
  // The plan refuses the job, so the check says it too; otherwise only the
  // writing shows it, and the check foresees a run that goes through.
  bool foreseen;
};

void MakeFolder(const TempFolder& folder, const std::string& name, mode_t mode) {
  std::filesystem::create_directory(folder / name);
  ::chmod((folder / name).c_str(), mode);
}

// Mounts ro/ read-only over itself.
constexpr const char* ReadOnlyFolder =
    "mount --bind ro ro && mount -o remount,bind,ro ro && exec \"$@\"";

// A disk of its own with the screen and the job file copied onto it: one
// with no inode left for a new file, or with no room for the result.
constexpr const char* DiskWithoutAFreeInode =
    "mount -t tmpfs -o size=256k,nr_inodes=3 tmpfs disk && cp S.BBS jobs.cfg disk/ && cd disk && "
    "exec \"$@\"";
constexpr const char* FullDisk = "mount -t tmpfs -o size=64k tmpfs disk && cp S.BBS jobs.cfg disk/ "
                                 "&& cd disk && exec \"$@\"";

void ScreenOnADisk(const TempFolder& folder, std::size_t size) {
  MakeFolder(folder, "disk", 0777);
  folder.Write("S.BBS", std::string(size, 'd') + "\x13\x10");
}

class FailureWords : public ::testing::TestWithParam<WordsCase> {
protected:
  void SetUp() override {
    const WordsCase& c = GetParam();
    if (c.where == Where::AsAnotherUser && ::geteuid() == 0) {
      // Root passes every right: another user plays the run.
      if (const std::string why = WhyNobodyCannotRunTheProgram(); !why.empty()) {
        GTEST_SKIP() << why;
      }
      program = ProgramForOthers::Get().Path();
      wrapper = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
    }
    if (c.where != Where::InAMountNamespace && c.mountOrStart != nullptr) {
      wrapper.insert(wrapper.end(), {"sh", "-c", "cd \"$0\" && exec \"$@\"", c.mountOrStart});
    }
    if (c.where == Where::InAMountNamespace) {
      // Root may make a mount namespace at once; anyone else needs a user
      // namespace around it.
      const std::string flags = ::geteuid() == 0 ? "-m" : "-rm";
      if (std::system(("unshare " + flags + " true >/dev/null 2>&1").c_str()) != 0) {
        GTEST_SKIP() << "this machine allows no private mount namespace (unshare " << flags << ")";
      }
      wrapper = {"unshare", flags, "sh", "-c", c.mountOrStart, "sh"};
    }
    // Open to the user who plays the run.
    ::chmod(folder.Path().c_str(), 0777);
  }

  // A folder the runner may not write may be its own: it is opened again
  // so that the test's folder can go.
  void TearDown() override {
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder.Path())) {
      if (entry.is_directory()) {
        ::chmod(entry.path().c_str(), 0777);
      }
    }
  }

  TempFolder folder;
  std::vector<std::string> wrapper;
  std::string program = QN_CONV_PATH;
};

TEST_P(FailureWords, NameTheFileItsFolderAndTheSystemsWordsInTheRunAndTheCheck) {
  const WordsCase& c = GetParam();
  const bool startsElsewhere = c.where != Where::InAMountNamespace && c.mountOrStart != nullptr;
  if (startsElsewhere) {
    std::filesystem::create_directory(folder / c.mountOrStart);
  }
  folder.Write(startsElsewhere ? std::string(c.mountOrStart) + "/jobs.cfg" : "jobs.cfg", c.jobFile);
  c.setUp(folder);

  const ProgramResult check = RunProgram(folder.Path(), {"--check", "jobs.cfg"}, wrapper, program);
  if (c.foreseen) {
    EXPECT_EQ(check.exitStatus, 1) << check.output;
    EXPECT_NE(check.output.find("  the run stops here: " + c.words + "\n"), std::string::npos)
        << check.output;
    EXPECT_NE(check.output.find("Result: the run would stop at job 1, saying \"Runtime error " +
                                c.report + ".\" (exit status " + std::to_string(c.exitStatus) +
                                "): " + c.words + ".\n"),
              std::string::npos)
        << check.output;
  } else {
    EXPECT_EQ(check.exitStatus, 0) << check.output;
  }

  const ProgramResult run = RunProgram(folder.Path(), {"jobs.cfg"}, wrapper, program);
  EXPECT_EQ(run.exitStatus, c.exitStatus) << run.output;
  EXPECT_EQ(run.errors, "qn_conv: job 1: " + c.words + " (Runtime error " + c.report + ")\n");
}

INSTANTIATE_TEST_SUITE_P(
    Failures, FailureWords,
    ::testing::Values(
        WordsCase{"CopyIntoAFolderTheRunnerMayNotWrite",
                  [](const TempFolder& f) {
                    f.Write("MENU.BBS", Screen);
                    MakeFolder(f, "ro", 0555);
                  },
                  JobFileText({"MENU.BBS", "ro/MENU.OUT", "NNNNN"}), Where::AsAnotherUser, nullptr,
                  5,
                  "cannot convert \"MENU.BBS\" to \"ro/MENU.OUT\": the destination cannot be "
                  "created in its folder ro/ (Permission denied)",
                  "005 at 0002:0020", true},
        WordsCase{"CopyIntoTheCurrentFolderTheRunnerMayNotWrite",
                  [](const TempFolder& f) {
                    f.Write("here/MENU.BBS", Screen);
                    ::chmod((f / "here").c_str(), 0555);
                  },
                  JobFileText({"MENU.BBS", "MENU.OUT", "NNNNN"}), Where::AsAnotherUser, "here", 5,
                  "cannot convert \"MENU.BBS\" to \"MENU.OUT\": the destination cannot be "
                  "created in the current folder (Permission denied)",
                  "005 at 0002:0020", true},
        WordsCase{"TemporaryFileInAFolderTheRunnerMayNotWrite",
                  [](const TempFolder& f) {
                    MakeFolder(f, "sub", 0777);
                    f.Write("sub/MENU.BBS", Screen);
                    ::chmod((f / "sub/MENU.BBS").c_str(), 0666);
                    ::chmod((f / "sub").c_str(), 0555);
                  },
                  JobFileText({"sub/MENU.BBS", "sub/MENU.BBS", "NNNNN"}), Where::AsAnotherUser,
                  nullptr, 5,
                  "cannot convert \"sub/MENU.BBS\" in place: the temporary file sub/MENU.000 "
                  "cannot be created in its folder sub/ (Permission denied)",
                  "005 at 0002:0020", true},
        WordsCase{"DestinationTheRunnerMayNotWrite",
                  [](const TempFolder& f) {
                    f.Write("MENU.BBS", Screen);
                    f.Write("MENU.OUT", "read only");
                    ::chmod((f / "MENU.OUT").c_str(), 0444);
                  },
                  JobFileText({"MENU.BBS", "MENU.OUT", "NNNNN"}), Where::AsAnotherUser, nullptr, 5,
                  "cannot convert \"MENU.BBS\" to \"MENU.OUT\": the destination may not be "
                  "written (Permission denied)",
                  "005 at 0002:0020", true},
        WordsCase{"SourceInAFolderTheRunnerMayNotWrite",
                  [](const TempFolder& f) {
                    MakeFolder(f, "ro", 0777);
                    f.Write("ro/MENU.BBS", Screen);
                    ::chmod((f / "ro").c_str(), 0555);
                  },
                  JobFileText({"ro/MENU.BBS", "MENU.OUT", "NNNNY"}), Where::AsAnotherUser, nullptr,
                  5,
                  "cannot convert \"ro/MENU.BBS\" to \"MENU.OUT\": the source cannot be deleted "
                  "from its folder ro/ (Permission denied)",
                  "005 at 0003:0020", true},
        WordsCase{"MissingFolder", [](const TempFolder& f) { f.Write("MENU.BBS", Screen); },
                  JobFileText({"MENU.BBS", "NODIR/X", "NNNNN"}), Where::AsItIs, nullptr, 3,
                  "cannot create \"NODIR/X\" in its folder \"NODIR/\": No such file or directory",
                  "003 at 0002:0020", true},
        WordsCase{"CopyIntoAReadOnlyFileSystem",
                  [](const TempFolder& f) {
                    f.Write("MENU.BBS", Screen);
                    MakeFolder(f, "ro", 0777);
                  },
                  JobFileText({"MENU.BBS", "ro/MENU.OUT", "NNNNN"}), Where::InAMountNamespace,
                  ReadOnlyFolder, 5,
                  "cannot convert \"MENU.BBS\" to \"ro/MENU.OUT\": the destination cannot be "
                  "created in its folder ro/ (Read-only file system)",
                  "005 at 0002:0020", true},
        WordsCase{"InPlaceOnAReadOnlyFileSystem",
                  [](const TempFolder& f) {
                    MakeFolder(f, "ro", 0777);
                    f.Write("ro/MENU.BBS", Screen);
                  },
                  JobFileText({"ro/MENU.BBS", "ro/MENU.BBS", "NNNNN"}), Where::InAMountNamespace,
                  ReadOnlyFolder, 5,
                  "cannot convert \"ro/MENU.BBS\" in place: the temporary file ro/MENU.000 "
                  "cannot be created in its folder ro/ (Read-only file system)",
                  "005 at 0002:0020", true},
        WordsCase{"MovedOutOfAReadOnlyFileSystem",
                  [](const TempFolder& f) {
                    MakeFolder(f, "ro", 0777);
                    f.Write("ro/MENU.BBS", Screen);
                  },
                  JobFileText({"ro/MENU.BBS", "MENU.OUT", "NNNNY"}), Where::InAMountNamespace,
                  ReadOnlyFolder, 5,
                  "cannot convert \"ro/MENU.BBS\" to \"MENU.OUT\": the source cannot be deleted "
                  "from its folder ro/ (Read-only file system)",
                  "005 at 0003:0020", true},
        WordsCase{"DiskWithoutAnInodeForTheTemporaryFile",
                  [](const TempFolder& f) { ScreenOnADisk(f, 1000); },
                  JobFileText({"S.BBS", "S.BBS", "NNNNN"}), Where::InAMountNamespace,
                  DiskWithoutAFreeInode, 101,
                  "cannot create the temporary file \"S.000\" in the current folder: No space "
                  "left on device",
                  "101 at 0002:0020", false},
        WordsCase{"FullDisk", [](const TempFolder& f) { ScreenOnADisk(f, 40000); },
                  JobFileText({"S.BBS", "S.BBS", "NNNNN"}), Where::InAMountNamespace, FullDisk, 101,
                  "cannot write the temporary file \"S.000\": No space left on device",
                  "101 at 0002:0030", false}),
    [](const auto& tested) { return std::string(tested.param.name); });

} // namespace
} // namespace qn::testing
