/*
 * Runs the converter on one-job files in a temporary folder and checks its exit status, its
 * messages and what it leaves on disk. Each test plants the same two-block screen, lets RunJob
 * write the job and start the program, then reads the folder back. The cases go from a copy under
 * another name, through conversion in place by way of a temporary file, to jobs refused because
 * the temporary name is taken or is the source itself. The last tests cover a screen on another
 * file system and a destination that takes no bytes.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "program_runner.h"
#include "temp_folder.h"

namespace qn::testing {
namespace {

// A screen of two blocks: the first goes through the filter and loses its codes, the
// second is the tail and is cut at the marker.
const std::string Screen = "\x0c" + std::string(126, 'm') + "\x03" + "tail\x02" + "\x13\x10rest";
// The 0x02 stays because it stands in the tail, which is cut but not filtered. The result is 126 +
// 5 = 131 bytes.
const std::string Converted = std::string(126, 'm') + "tail\x02";

class Options : public ::testing::Test {
protected:
  // Every file of the folder but the job file.
  std::size_t ScreenFiles() const {
    std::size_t files = 0;
    // Folders and links are counted as well as regular files, so any stray entry changes the
    // number.
    for (const auto& entry : std::filesystem::directory_iterator(folder.Path())) {
      files += entry.path().filename() != "jobs.cfg" ? 1 : 0;
    }
    return files;
  }

  ProgramResult RunJob(const std::string& source, const std::string& dest,
                       const std::string& letters) {
    WriteOneJob(folder, source, dest, letters);
    return RunProgram(folder.Path(), {"jobs.cfg"});
  }
  TempFolder folder;
};

// The letters count by position: form feed, 0x03, 0x02, end marker, deletion of the source. Either
// case of Y works, and a letter left out means no, so "yN" asks for the form feed alone.
struct LayoutCase {
  const char* name;
  const char* letters;
  std::string before;
  std::string after;
  bool sourceKept;
};

// Options already derives from Test, so the parameter comes from WithParamInterface; TestWithParam
// would bring in a second Test base.
class DestinationLayout : public Options, public ::testing::WithParamInterface<LayoutCase> {};

TEST_P(DestinationLayout, FramesTheContentAsTheLettersSay) {
  const LayoutCase& c = GetParam();
  folder.Write("IN.SCR", Screen);
  const ProgramResult result = RunJob("IN.SCR", "OUT.SCR", c.letters);
  ASSERT_EQ(result.exitStatus, 0) << result.output;
  EXPECT_EQ(folder.Read("OUT.SCR"), c.before + Converted + c.after);
  EXPECT_EQ(folder.Has("IN.SCR"), c.sourceKept);
  if (c.sourceKept) {
    // A kept source must still hold its codes and the "rest" after its marker, which the converted
    // copy lacks.
    EXPECT_EQ(folder.Read("IN.SCR"), Screen);
  }
}

// With "YYYYY" the destination is 3 + 131 + 4 = 138 bytes, and the source is gone.
INSTANTIATE_TEST_SUITE_P(
    Letters, DestinationLayout,
    ::testing::Values(LayoutCase{"Empty", "", "", "", true},
                      LayoutCase{"AllNo", "NNNNN", "", "", true},
                      LayoutCase{"FormFeedOnly", "yN", "\x0c", "", true},
                      LayoutCase{"Etx", "NY", "\x03", "", true},
                      LayoutCase{"Stx", "nny", "\x02", "", true},
                      LayoutCase{"LeadingInOrder", "YYY", "\x0c\x03\x02", "", true},
                      LayoutCase{"EndMarker", "NNNY", "", "\x13\x10\r\n", true},
                      LayoutCase{"DeleteSource", "NNNNY", "", "", false},
                      LayoutCase{"AllFive", "YYYYY", "\x0c\x03\x02", "\x13\x10\r\n", false}),
    [](const auto& tested) { return std::string(tested.param.name); });

// The file is named apart from the job's two names because a job may spell one file in two ways,
// as "./X" and "X".
struct InPlaceCase {
  const char* name;
  std::string file;   // the screen on disk
  std::string source; // the names in the job
  std::string dest;
};

class InPlace : public Options, public ::testing::WithParamInterface<InPlaceCase> {};

TEST_P(InPlace, ReplacesTheSourceAndLeavesNoTemporaryFile) {
  const InPlaceCase& c = GetParam();
  folder.Write(c.file, Screen);
  // The fifth letter deletes the source of a copy. Here source and destination are one file, so
  // obeying it literally would lose the screen; the converted file has to remain.
  const ProgramResult result = RunJob(c.source, c.dest, "NNNYY");
  ASSERT_EQ(result.exitStatus, 0) << result.output;
  EXPECT_EQ(folder.Read(c.file), Converted + "\x13\x10\r\n");
  EXPECT_EQ(ScreenFiles(), 1U) << "a temporary file was left";
}

INSTANTIATE_TEST_SUITE_P(Names, InPlace,
                         ::testing::Values(InPlaceCase{"WithDot", "MENU.SCR", "MENU.SCR",
                                                       "MENU.SCR"},
                                           InPlaceCase{"WithoutDot", "NEWS", "NEWS", "NEWS"},
                                           InPlaceCase{"OtherPathToSource", "X", "./X", "X"},
                                           InPlaceCase{"OtherPathToDestination", "X", "X", "./X"}),
                         [](const auto& tested) { return std::string(tested.param.name); });

// The screen is replaced by a new file renamed over it, so mode and owner survive only if they are
// carried over to that new file.
TEST_F(Options, InPlaceKeepsPermissionBitsAndOwner) {
  folder.Write("PRIVATE.SCR", Screen);
  ::chmod((folder / "PRIVATE.SCR").c_str(), 0640);
  // Giving a file to another owner normally needs root, so the owner is checked only then; the
  // permission bits are checked for every user.
  const bool root = ::geteuid() == 0;
  if (root) {
    ASSERT_EQ(::chown((folder / "PRIVATE.SCR").c_str(), 4321, 8765), 0);
  }
  ASSERT_EQ(RunJob("PRIVATE.SCR", "PRIVATE.SCR", "").exitStatus, 0);
  struct stat info {};
  ASSERT_EQ(::stat((folder / "PRIVATE.SCR").c_str(), &info), 0);
  // The mask drops the file type from st_mode and keeps the permission, set-id and sticky bits.
  EXPECT_EQ(info.st_mode & 07777, 0640U);
  if (root) {
    EXPECT_EQ(info.st_uid, 4321U);
    EXPECT_EQ(info.st_gid, 8765U);
  }
  EXPECT_EQ(folder.Read("PRIVATE.SCR"), Converted);
}

// The temporary file is the job's lock: whatever stands under its name may
// be a second run's unfinished file, so it is left exactly as it is.
struct InUseCase {
  const char* name;
  // Runs once MENU.SCR and VICTIM exist, so a planted link can point at a real file. A lambda
  // without captures converts to this pointer.
  void (*plant)(const TempFolder& folder);
  const char* what; // how the name must still read afterwards
  // What the standard error says stands there.
  std::string words;
};

const std::string LeftBehind = " by a leftover of a stopped run: remove it when no run is going";
const std::string NoRunsFile = " by something that is not a regular file, which no run leaves "
                               "there: move it out of the way";

class TemporaryNameInUse : public Options, public ::testing::WithParamInterface<InUseCase> {};

TEST_P(TemporaryNameInUse, StopsTheJobAndLeavesBothAlone) {
  const InUseCase& c = GetParam();
  folder.Write("MENU.SCR", Screen);
  folder.Write("VICTIM", "keep me");
  c.plant(folder);
  const ProgramResult result = RunJob("MENU.SCR", "MENU.SCR", "NNNYY");
  EXPECT_EQ(result.exitStatus, 5);
  EXPECT_NE(result.output.find("Processing MENU.SCR\nRuntime error 005 at 0003:0070."),
            std::string::npos)
      << result.output;
  // The whole error text is compared, so an extra or missing message fails the case too.
  EXPECT_EQ(result.errors, "qn_conv: job 1: cannot convert \"MENU.SCR\" in place: the temporary "
                           "name MENU.000 is already in use" +
                               c.words + " (Runtime error 005 at 0003:0070)\n");
  EXPECT_EQ(folder.Read("MENU.SCR"), Screen);
  // Opening the temporary name for writing through the planted link would have overwritten this
  // file.
  EXPECT_EQ(folder.Read("VICTIM"), "keep me");
  // symlink_status looks at the link itself. Following it would report the linked VICTIM as a
  // plain file and the dangling link as nothing at all.
  const auto standing = std::filesystem::symlink_status(folder / "MENU.000");
  const std::string kind = std::filesystem::is_symlink(standing)     ? "link"
                           : std::filesystem::is_directory(standing) ? "folder"
                                                                     : "file";
  // Content is read only for a plain file, giving "file:stale"; a link or folder gives its kind
  // and a bare colon.
  EXPECT_EQ(kind + ":" + (kind == "file" ? folder.Read("MENU.000") : ""), c.what);
}

INSTANTIATE_TEST_SUITE_P(
    Standing, TemporaryNameInUse,
    ::testing::Values(
        InUseCase{"StaleFile", [](const TempFolder& f) { f.Write("MENU.000", "stale"); },
                  "file:stale", LeftBehind},
        InUseCase{
            "LinkToAnotherFile",
            [](const TempFolder& f) { std::filesystem::create_symlink("VICTIM", f / "MENU.000"); },
            "link:", NoRunsFile},
        InUseCase{
            "DanglingLink",
            [](const TempFolder& f) { std::filesystem::create_symlink("NOWHERE", f / "MENU.000"); },
            "link:", NoRunsFile},
        InUseCase{"Folder",
                  [](const TempFolder& f) { std::filesystem::create_directory(f / "MENU.000"); },
                  "folder:", NoRunsFile}),
    [](const auto& tested) { return std::string(tested.param.name); });

struct RefusedCase {
  const char* name;
  std::string file;
  std::string hardLink; // another name of the source, if any
};

// The temporary name swaps the extension for 000, or is 000 when there is no dot. "X.000"
// therefore maps to itself, and MENU.SCR maps to MENU.000, here a second name of the same file.
class TemporaryNameIsTheSource : public Options,
                                 public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(TemporaryNameIsTheSource, EndsWithAccessDeniedAndChangesNothing) {
  const RefusedCase& c = GetParam();
  folder.Write(c.file, Screen);
  if (!c.hardLink.empty()) {
    std::filesystem::create_hard_link(folder / c.file, folder / c.hardLink);
  }
  // All letters are on, deletion included, so the unchanged source also shows that a refused job
  // never gets as far as deleting it.
  const ProgramResult result = RunJob(c.file, c.file, "YYYYY");
  EXPECT_EQ(result.exitStatus, 5);
  // The place differs from the 0003:0070 of a name in use by another file, which tells the two
  // refusals apart.
  EXPECT_NE(result.output.find("Processing " + c.file + "\nRuntime error 005 at 0003:0040."),
            std::string::npos)
      << result.output;
  EXPECT_EQ(folder.Read(c.file), Screen);
  // With a hard link both names must still stand, hence two entries.
  EXPECT_EQ(ScreenFiles(), c.hardLink.empty() ? 1U : 2U);
}

INSTANTIATE_TEST_SUITE_P(Names, TemporaryNameIsTheSource,
                         ::testing::Values(RefusedCase{"Zeros", "000", ""},
                                           RefusedCase{"ZeroExtension", "X.000", ""},
                                           RefusedCase{"HardLink", "MENU.SCR", "MENU.000"}),
                         [](const auto& tested) { return std::string(tested.param.name); });

// The temporary file lies beside its screen, named after the screen's own
// name, wherever the current folder is: a screen on another file system is
// converted there, and nothing is written in the current folder.
TEST_F(Options, ScreenElsewhereIsConvertedBesideItself) {
  // /dev/shm is normally a memory file system of its own, and a rename cannot cross file systems:
  // a temporary file made in the current folder could not replace the screen.
  TempFolder memory("/dev/shm");
  for (const char* leaf : {"NEWS", "MENU.BBS"}) {
    memory.Write(leaf, Screen);
    const std::string name = (memory / leaf).string();
    const std::string temporary =
        (memory / (std::string(leaf) == "NEWS" ? "000" : "MENU.000")).string();
    WriteOneJob(folder, name, name, "NNNNY");
    // The check must announce the same temporary path that the real run is then expected to use
    // and clear away.
    const ProgramResult checked = RunProgram(folder.Path(), {"--check", "jobs.cfg"});
    EXPECT_EQ(checked.exitStatus, 0) << checked.output;
    EXPECT_NE(checked.output.find("writes \"" + temporary + "\", then renames it over \"" + name),
              std::string::npos)
        << checked.output;
    const ProgramResult result = RunJob(name, name, "NNNNY");
    EXPECT_EQ(result.exitStatus, 0) << result.output;
    EXPECT_EQ(memory.Read(leaf), Converted);
    EXPECT_FALSE(memory.Has(std::filesystem::path(temporary).filename().string()));
    // Zero, since the screen lies in the other folder and the job file is not counted.
    EXPECT_EQ(ScreenFiles(), 0U) << "a file was written in the current folder";
  }
}

TEST_F(Options, FailedWriteDeletesNothing) {
  folder.Write("IN.SCR", Screen);
  // Every write to /dev/full fails as on a full disk, so the job opens its destination but cannot
  // store a byte.
  const ProgramResult result = RunJob("IN.SCR", "/dev/full", "YYYYN");
  EXPECT_EQ(result.exitStatus, 101);
  EXPECT_EQ(folder.Read("IN.SCR"), Screen);
}

} // namespace
} // namespace qn::testing
