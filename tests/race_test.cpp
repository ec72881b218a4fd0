#include <gtest/gtest.h>

#include <array>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "program_runner.h"
#include "strace_tools.h"
#include "temp_folder.h"

namespace qn::testing {
namespace {

// Screens of several blocks: the first blocks go through the filter and lose their
// codes, the last is cut at the marker.
std::string ScreenOf(char letter) {
  return std::string(300, letter) + "\x0c" + std::string(300, letter) + "\x13\x10" + "junk";
}
std::string ConvertedOf(char letter) {
  return std::string(600, letter);
}

// Another process acts while the program waits in its first flush to disk,
// which comes once the result is written and before the source is replaced
// or deleted: the window in which a second operator's work lands.
class Races : public ::testing::Test {
protected:
  void SetUp() override {
    if (!HaveStrace()) {
      GTEST_SKIP() << "strace is not installed; .ci/run installs it";
    }
  }

  static std::vector<std::string> SlowFirstFlush() {
    return UnderStrace({"inject=fsync:delay_enter=1500000:when=1"});
  }

  TempFolder folder;
};

// Whatever stands under a temporary name is never written into or
// removed; what it is, the lock says: a run converting this screen now,
// one converting another screen with the same temporary name, or the
// leftover of a run killed outright. The check and the run say the same.
struct TakenNameCase {
  const char* name;
  const char* secondScreen; // the screen the second run converts in place
  bool firstRuns;           // or a leftover stands under the name
  std::string words;
};

class TakenTemporaryName : public Races, public ::testing::WithParamInterface<TakenNameCase> {};

TEST_P(TakenTemporaryName, SaysWhoseItIsInTheCheckAndTheRunAndLeavesIt) {
  const TakenNameCase& c = GetParam();
  folder.Write("MENU.BBS", ScreenOf('b'));
  folder.Write("MENU.TXT", ScreenOf('t'));
  WriteOneJob(folder, "MENU.BBS", "MENU.BBS", "NNNNN", "first.cfg");
  WriteOneJob(folder, c.secondScreen, c.secondScreen, "NNNNN", "second.cfg");
  std::optional<RunningProgram> first;
  if (c.firstRuns) {
    // Held in its flush, long after it locked its temporary file.
    const std::string trace = (folder / ".trace").string();
    first.emplace(folder.Path(), std::vector<std::string>{"first.cfg"},
                  UnderStrace({"trace=fsync", "inject=fsync:delay_enter=1500000:when=1"}, trace),
                  ".first_output");
    ASSERT_TRUE(
        WaitUntil([&] { return folder.Read(".trace").find("fsync(") != std::string::npos; }));
  } else {
    folder.Write("MENU.000", "left by a run killed outright");
  }
  const ProgramResult check =
      RunningProgram(folder.Path(), {"--check", "second.cfg"}, {}, ".check_output").Wait();
  const ProgramResult second =
      RunningProgram(folder.Path(), {"second.cfg"}, {}, ".second_output").Wait();

  const std::string words = "cannot convert \"" + std::string(c.secondScreen) +
                            "\" in place: the temporary name MENU.000 is already in use" + c.words;
  EXPECT_EQ(check.exitStatus, 1) << check.output;
  EXPECT_NE(check.output.find("  the run stops here: " + words + "\n"), std::string::npos)
      << check.output;
  EXPECT_EQ(second.exitStatus, 5);
  EXPECT_NE(second.output.find("Runtime error 005 at 0003:0070."), std::string::npos)
      << second.output;
  EXPECT_EQ(second.errors, "qn_conv: job 1: " + words + " (Runtime error 005 at 0003:0070)\n");
  EXPECT_EQ(folder.Read("MENU.TXT"), ScreenOf('t'));
  if (first) {
    const ProgramResult firstResult = first->Wait();
    EXPECT_EQ(firstResult.exitStatus, 0) << firstResult.output;
    EXPECT_EQ(folder.Read("MENU.BBS"), ConvertedOf('b'));
    EXPECT_FALSE(folder.Has("MENU.000"));
  } else {
    EXPECT_EQ(folder.Read("MENU.BBS"), ScreenOf('b'));
    EXPECT_EQ(folder.Read("MENU.000"), "left by a run killed outright");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Holders, TakenTemporaryName,
    ::testing::Values(
        TakenNameCase{"LeftoverOfAStoppedRun", "MENU.BBS", false,
                      " by a leftover of a stopped run: remove it when no run is going"},
        TakenNameCase{"SecondRunOfTheSameScreen", "MENU.BBS", true,
                      ": another run is converting this screen now"},
        TakenNameCase{"RunOfAnotherScreenWithTheSameTemporaryName", "MENU.TXT", true,
                      ": another run is converting another screen with the same temporary name "
                      "now"}),
    [](const auto& tested) { return std::string(tested.param.name); });

// The temporary file, removed or replaced by somebody else while the job
// writes it, never takes the screen's place; the job says that it was the
// temporary file that went, not the screen that changed.
struct TemporaryChangedCase {
  const char* name;
  void (*change)(const TempFolder& folder);
  bool theirsStays;
};

class TemporaryFileChangedDuringTheRun
    : public Races,
      public ::testing::WithParamInterface<TemporaryChangedCase> {};

TEST_P(TemporaryFileChangedDuringTheRun, LeavesTheScreenAndSaysSo) {
  const TemporaryChangedCase& c = GetParam();
  folder.Write("MENU.BBS", ScreenOf('o'));
  WriteOneJob(folder, "MENU.BBS", "MENU.BBS", "NNNNN");
  RunningProgram run(folder.Path(), {"jobs.cfg"}, SlowFirstFlush());
  ASSERT_TRUE(WaitUntil([&] { return folder.Has("MENU.000"); }));
  c.change(folder);
  const ProgramResult result = run.Wait();

  EXPECT_EQ(result.exitStatus, 5) << result.output;
  EXPECT_NE(result.output.find("Processing MENU.BBS\nRuntime error 005 at 0003:0090."),
            std::string::npos)
      << result.output;
  EXPECT_EQ(result.errors, "qn_conv: job 1: cannot convert \"MENU.BBS\" in place: the temporary "
                           "file \"MENU.000\" was removed or replaced while the job ran (Runtime "
                           "error 005 at 0003:0090)\n");
  EXPECT_EQ(folder.Read("MENU.BBS"), ScreenOf('o'));
  EXPECT_EQ(folder.Has("MENU.000"), c.theirsStays);
  if (c.theirsStays) {
    EXPECT_EQ(folder.Read("MENU.000"), "theirs");
  }
}

INSTANTIATE_TEST_SUITE_P(Changes, TemporaryFileChangedDuringTheRun,
                         ::testing::Values(TemporaryChangedCase{"Removed",
                                                                [](const TempFolder& f) {
                                                                  std::filesystem::remove(
                                                                      f / "MENU.000");
                                                                },
                                                                false},
                                           TemporaryChangedCase{"Replaced",
                                                                [](const TempFolder& f) {
                                                                  std::filesystem::rename(
                                                                      f / "MENU.000", f / "AWAY");
                                                                  f.Write("MENU.000", "theirs");
                                                                },
                                                                true}),
                         [](const auto& tested) { return std::string(tested.param.name); });

TEST_F(Races, FolderSwappedForALinkDuringTheRunChangesNothing) {
  std::filesystem::create_directories(folder / "work");
  std::filesystem::create_directories(folder / "vault");
  folder.Write("work/MENU.BBS", ScreenOf('m'));
  WriteOneJob(folder, "work/MENU.BBS", "work/MENU.BBS", "NNNNN");

  RunningProgram run(folder.Path(), {"jobs.cfg"}, SlowFirstFlush());
  ASSERT_TRUE(WaitUntil([&] { return folder.Has("work/MENU.000"); }));
  std::filesystem::rename(folder / "work", folder / "work.old");
  std::filesystem::create_directory_symlink("vault", folder / "work");
  const ProgramResult result = run.Wait();

  EXPECT_EQ(result.exitStatus, 0) << result.output;
  EXPECT_EQ(folder.Read("work.old/MENU.BBS"), ConvertedOf('m'));
  EXPECT_FALSE(folder.Has("work.old/MENU.000"));
  EXPECT_TRUE(std::filesystem::is_empty(folder / "vault"));
}

struct ReplacedCase {
  const char* name;
  const char* dest;
  const char* letters;
  const char* written; // where the converted screen is written
  bool kept;           // and whether it stays there
};

// How the job is named on the standard error, after its source.
std::string JobShown(const ReplacedCase& c) {
  return std::string(c.dest) == "MENU.BBS" ? " in place" : " to \"" + std::string(c.dest) + "\"";
}

class ScreenSavedDuringTheRun : public Races, public ::testing::WithParamInterface<ReplacedCase> {};

TEST_P(ScreenSavedDuringTheRun, IsNeitherOverwrittenNorDeleted) {
  const ReplacedCase& c = GetParam();
  folder.Write("MENU.BBS", ScreenOf('o'));
  WriteOneJob(folder, "MENU.BBS", c.dest, c.letters);

  RunningProgram run(folder.Path(), {"jobs.cfg"}, SlowFirstFlush());
  ASSERT_TRUE(WaitUntil([&] { return folder.Has(c.written); }));
  // Saved as editors save: a new file renamed over the old name.
  folder.Write("EDITED", ScreenOf('n'));
  std::filesystem::rename(folder / "EDITED", folder / "MENU.BBS");
  const ProgramResult result = run.Wait();

  EXPECT_EQ(result.exitStatus, 5);
  EXPECT_NE(result.output.find("Processing MENU.BBS\nRuntime error 005 at 0003:0090."),
            std::string::npos)
      << result.output;
  EXPECT_EQ(result.errors, "qn_conv: job 1: cannot convert \"MENU.BBS\"" + JobShown(c) +
                               ": the screen changed while the job ran (saved again, replaced or "
                               "deleted) (Runtime error 005 at 0003:0090)\n");
  EXPECT_EQ(folder.Read("MENU.BBS"), ScreenOf('n'));
  // A temporary file never stays; a destination of its own keeps the result.
  EXPECT_EQ(folder.Has(c.written), c.kept);
  if (c.kept) {
    EXPECT_EQ(folder.Read(c.written), ConvertedOf('o'));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Jobs, ScreenSavedDuringTheRun,
    ::testing::Values(ReplacedCase{"InPlace", "MENU.BBS", "NNNNN", "MENU.000", false},
                      ReplacedCase{"MovedWithLetterFive", "MENU.OUT", "NNNNY", "MENU.OUT", true}),
    [](const auto& tested) { return std::string(tested.param.name); });

TEST_F(Races, DestinationSwappedForALinkToTheSourceBeforeItIsOpenedLosesNothing) {
  folder.Write("MENU.BBS", ScreenOf('s'));
  folder.Write("MENU.OUT", "old result");
  WriteOneJob(folder, "MENU.BBS", "MENU.OUT", "NNNNY");
  const std::string traceFile = (folder / "trace").string();
  ASSERT_EQ(
      RunProgram(folder.Path(), {"jobs.cfg"}, UnderStrace({"trace=openat"}, traceFile)).exitStatus,
      0);
  const int opening = CallNumber(folder.Read("trace"), "openat", "\"MENU.OUT\"");
  ASSERT_GT(opening, 0);
  folder.Write("MENU.BBS", ScreenOf('s'));
  folder.Write("MENU.OUT", "old result");

  const std::string delayedTrace = (folder / "delayed").string();
  RunningProgram run(folder.Path(), {"jobs.cfg"},
                     UnderStrace({"trace=openat", "inject=openat:delay_enter=1000000:when=" +
                                                      std::to_string(opening)},
                                 delayedTrace));
  // The swap lands while the run is held on its way into the open.
  ASSERT_TRUE(WaitUntil(
      [&] { return CallNumber(folder.Read("delayed"), "openat", "\"MENU.OUT\"") == opening; }));
  std::filesystem::remove(folder / "MENU.OUT");
  std::filesystem::create_symlink("MENU.BBS", folder / "MENU.OUT");
  ASSERT_TRUE(InsideCall(folder.Read("delayed"), "openat", "\"MENU.OUT\""))
      << "the open was over before the swap";
  const ProgramResult result = run.Wait();

  // The destination is no longer what the job's plan found, so the job
  // stops before it writes: the source is neither truncated nor deleted.
  EXPECT_EQ(result.exitStatus, 5) << result.output;
  EXPECT_NE(result.output.find("Runtime error 005 at 0003:0090."), std::string::npos)
      << result.output;
  EXPECT_TRUE(std::filesystem::is_symlink(folder / "MENU.OUT"));
  EXPECT_EQ(folder.Read("MENU.BBS"), ScreenOf('s'));
}

// An existing destination saved anew between the job's open of it and its
// lock: the name no longer leads to the file opened, so the job stops
// before it truncates, writes or keeps anything, and both the file it
// opened and the one saved under its name stay as they are.
struct SwappedDestinationCase {
  const char* name;
  std::vector<std::string> options;
};

class DestinationSavedAnewBeforeItIsLocked
    : public Races,
      public ::testing::WithParamInterface<SwappedDestinationCase> {};

TEST_P(DestinationSavedAnewBeforeItIsLocked, StopsTheJobAndLeavesBothFiles) {
  const SwappedDestinationCase& c = GetParam();
  folder.Write("MENU.BBS", ScreenOf('s'));
  folder.Write("MENU.OUT", "old result");
  WriteOneJob(folder, "MENU.BBS", "MENU.OUT", "NNNNN");
  std::vector<std::string> arguments = c.options;
  arguments.push_back("jobs.cfg");
  // The lock that follows the destination's open for writing.
  const std::string traceFile = (folder / "trace").string();
  ASSERT_EQ(RunProgram(folder.Path(), arguments, UnderStrace({"trace=openat,flock"}, traceFile))
                .exitStatus,
            0);
  const std::string trace = folder.Read("trace");
  const std::size_t open = trace.find("\"MENU.OUT\", O_WRONLY");
  ASSERT_NE(open, std::string::npos) << trace;
  const std::size_t result = trace.find(") = ", open);
  const std::string fd = trace.substr(result + 4, trace.find('\n', result) - result - 4);
  const int locking = CallNumber(trace, "flock", "flock(" + fd + ",");
  ASSERT_GT(locking, 0) << trace;
  std::filesystem::remove(folder / "MENU.OUT~");
  folder.Write("MENU.OUT", "old result");

  const std::string delayedTrace = (folder / "delayed").string();
  RunningProgram run(folder.Path(), arguments,
                     UnderStrace({"trace=flock", "inject=flock:delay_enter=1000000:when=" +
                                                     std::to_string(locking)},
                                 delayedTrace));
  ASSERT_TRUE(
      WaitUntil([&] { return InsideCall(folder.Read("delayed"), "flock", "flock(" + fd + ","); }));
  std::filesystem::rename(folder / "MENU.OUT", folder / "MENU.OLD");
  folder.Write("MENU.OUT", "saved meanwhile");
  ASSERT_TRUE(InsideCall(folder.Read("delayed"), "flock", "flock(" + fd + ","))
      << "the lock was taken before the save";
  const ProgramResult stopped = run.Wait();

  EXPECT_EQ(stopped.exitStatus, 5) << stopped.output;
  EXPECT_NE(stopped.output.find("Runtime error 005 at 0003:0090."), std::string::npos)
      << stopped.output;
  EXPECT_EQ(folder.Read("MENU.OLD"), "old result");
  EXPECT_EQ(folder.Read("MENU.OUT"), "saved meanwhile");
  EXPECT_EQ(folder.Read("MENU.BBS"), ScreenOf('s'));
  EXPECT_FALSE(folder.Has("MENU.OUT~"));
  EXPECT_FALSE(folder.Has("MENU.000"));
}

INSTANTIATE_TEST_SUITE_P(Jobs, DestinationSavedAnewBeforeItIsLocked,
                         ::testing::Values(SwappedDestinationCase{"WrittenOver", {}},
                                           SwappedDestinationCase{"ReplacedUnderBackup",
                                                                  {"--backup"}}),
                         [](const auto& tested) { return std::string(tested.param.name); });

// A second run of the same job while the first holds the screen: refused at
// once, before it creates or truncates anything, so that killing it (or a
// failure of it) can never cost the screen the first run is moving.
// Letter 5 holds its destination until its source is gone: a second run
// that wrote the destination in between would leave the first screen
// nowhere. The first run waits in its deletion of the source.
TEST_F(Races, LetterFiveHoldsItsDestinationUntilItsSourceIsDeleted) {
  folder.Write("S1.BBS", ScreenOf('1'));
  folder.Write("S2.BBS", ScreenOf('2'));
  WriteOneJob(folder, "S1.BBS", "D.BBS", "NNNNY", "first.cfg");
  WriteOneJob(folder, "S2.BBS", "D.BBS", "NNNNN", "second.cfg");
  const std::string trace = (folder / ".trace").string();
  RunningProgram first(
      folder.Path(), {"first.cfg"},
      UnderStrace({"trace=unlinkat", "inject=unlinkat:delay_enter=1500000:when=1"}, trace),
      ".first_output");
  ASSERT_TRUE(
      WaitUntil([&] { return folder.Read(".trace").find("unlinkat(") != std::string::npos; }));
  const ProgramResult second =
      RunningProgram(folder.Path(), {"second.cfg"}, {}, ".second_output").Wait();
  EXPECT_EQ(second.exitStatus, 5) << second.output;
  EXPECT_NE(second.output.find("Processing S2.BBS\nRuntime error 005 at 0003:00C0."),
            std::string::npos)
      << second.output;

  const ProgramResult firstResult = first.Wait();
  EXPECT_EQ(firstResult.exitStatus, 0) << firstResult.output;
  EXPECT_FALSE(folder.Has("S1.BBS"));
  EXPECT_EQ(folder.Read("D.BBS"), ConvertedOf('1'));
  EXPECT_EQ(folder.Read("S2.BBS"), ScreenOf('2'));
}

TEST_F(Races, SecondRunOfALetterFiveJobIsRefusedWhileTheFirstHoldsTheScreen) {
  std::filesystem::create_directories(folder / "A");
  std::filesystem::create_directories(folder / "B");
  const std::string screen = std::string(150000, 'm') + "\x13\x10";
  folder.Write("A/S.BBS", screen);
  WriteOneJob(folder, "A/S.BBS", "B/S.OUT", "NNNNY");

  RunningProgram first(folder.Path(), {"jobs.cfg"}, SlowFirstFlush(), ".first_output");
  ASSERT_TRUE(WaitUntil([&] { return folder.Read("B/S.OUT").size() == 150000; }));
  // Killed as it writes its first chunk of the result, if it ever gets
  // that far.
  std::vector<std::string> killedAtFirstWrite = {"strace",
                                                 "-o",
                                                 "/dev/null",
                                                 "-E",
                                                 LeakCheckOffUnderPtrace(),
                                                 "-P",
                                                 (folder / "B/S.OUT").string()};
  killedAtFirstWrite.insert(killedAtFirstWrite.end(), {"-e", "inject=write:signal=KILL:when=1"});
  const ProgramResult second =
      RunningProgram(folder.Path(), {"jobs.cfg"}, killedAtFirstWrite, ".second_output").Wait();
  EXPECT_EQ(second.exitStatus, 5) << second.endedBySignal << "\n" << second.output;
  EXPECT_NE(second.output.find("Processing A/S.BBS\nRuntime error 005 at 0003:00C0."),
            std::string::npos)
      << second.output;

  const ProgramResult firstResult = first.Wait();
  EXPECT_EQ(firstResult.exitStatus, 0) << firstResult.output;
  EXPECT_FALSE(folder.Has("A/S.BBS"));
  EXPECT_EQ(folder.Read("B/S.OUT"), std::string(150000, 'm'));
}

TEST_F(Races, LoserOfTwoInPlaceRunsCreatesNoTemporaryFile) {
  folder.Write("MENU.BBS", ScreenOf('l'));
  WriteOneJob(folder, "MENU.BBS", "MENU.BBS", "NNNNN");
  const std::string traceFile = (folder / "trace").string();
  RunProgram(folder.Path(), {"jobs.cfg"}, UnderStrace({"trace=openat"}, traceFile));
  const int creation = CallNumber(folder.Read("trace"), "openat", "\"MENU.000\"");
  ASSERT_GT(creation, 0);
  folder.Write("MENU.BBS", ScreenOf('l'));

  // The first run holds the screen and waits just before it creates its
  // temporary file, so the second finds no temporary file in its way.
  const std::string delayedTrace = (folder / "delayed").string();
  RunningProgram first(folder.Path(), {"jobs.cfg"},
                       UnderStrace({"trace=openat", "inject=openat:delay_enter=1500000:when=" +
                                                        std::to_string(creation)},
                                   delayedTrace),
                       ".first_output");
  ASSERT_TRUE(WaitUntil(
      [&] { return CallNumber(folder.Read("delayed"), "openat", "\"MENU.000\"") == creation; }));
  const ProgramResult second =
      RunningProgram(folder.Path(), {"jobs.cfg"}, {}, ".second_output").Wait();
  ASSERT_TRUE(InsideCall(folder.Read("delayed"), "openat", "\"MENU.000\""))
      << "the first run created its temporary file before the second was done";
  EXPECT_EQ(second.exitStatus, 5) << second.output;
  EXPECT_NE(second.output.find("Runtime error 005 at 0003:00C0."), std::string::npos)
      << second.output;
  EXPECT_EQ(first.Wait().exitStatus, 0);
  EXPECT_EQ(folder.Read("MENU.BBS"), ConvertedOf('l'));
  EXPECT_FALSE(folder.Has("MENU.000"));
}

// Something comes to stand under the temporary name after the plan found
// it free, while the run is on its way into creating the file there: the
// run, which holds its screen by then, says what stands there as the plan
// would have said it.
struct TakenMeanwhileCase {
  const char* name;
  bool held; // by another process's lock, as a run holds its file
  std::string words;
};

class TemporaryNameTakenAfterThePlan : public Races,
                                       public ::testing::WithParamInterface<TakenMeanwhileCase> {};

TEST_P(TemporaryNameTakenAfterThePlan, IsSaidAsThePlanSaysIt) {
  const TakenMeanwhileCase& c = GetParam();
  folder.Write("MENU.BBS", ScreenOf('m'));
  WriteOneJob(folder, "MENU.BBS", "MENU.BBS", "NNNNN");
  const std::string traceFile = (folder / "trace").string();
  RunProgram(folder.Path(), {"jobs.cfg"}, UnderStrace({"trace=openat"}, traceFile));
  const int creation = CallNumber(folder.Read("trace"), "openat", "\"MENU.000\"");
  ASSERT_GT(creation, 0);
  folder.Write("MENU.BBS", ScreenOf('m'));

  const std::string delayedTrace = (folder / "delayed").string();
  RunningProgram run(folder.Path(), {"jobs.cfg"},
                     UnderStrace({"trace=openat", "inject=openat:delay_enter=1500000:when=" +
                                                      std::to_string(creation)},
                                 delayedTrace));
  ASSERT_TRUE(WaitUntil(
      [&] { return CallNumber(folder.Read("delayed"), "openat", "\"MENU.000\"") == creation; }));
  // Held, if the case says so, by this process until the run has ended.
  const int planted = ::open((folder / "MENU.000").c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
  ASSERT_GE(planted, 0);
  EXPECT_EQ(::write(planted, "planted", 7), 7);
  if (c.held) {
    EXPECT_EQ(::flock(planted, LOCK_EX), 0);
  }
  const bool beforeTheCreation = InsideCall(folder.Read("delayed"), "openat", "\"MENU.000\"");
  const ProgramResult result = run.Wait();
  ::close(planted);
  ASSERT_TRUE(beforeTheCreation) << "the run created its temporary file before the name was taken";

  EXPECT_EQ(result.exitStatus, 5) << result.output;
  EXPECT_NE(result.output.find("Runtime error 005 at 0003:0070."), std::string::npos)
      << result.output;
  EXPECT_EQ(result.errors, "qn_conv: job 1: cannot convert \"MENU.BBS\" in place: the temporary "
                           "name MENU.000 is already in use" +
                               c.words + " (Runtime error 005 at 0003:0070)\n");
  EXPECT_EQ(folder.Read("MENU.BBS"), ScreenOf('m'));
  EXPECT_EQ(folder.Read("MENU.000"), "planted");
}

INSTANTIATE_TEST_SUITE_P(
    Holders, TemporaryNameTakenAfterThePlan,
    ::testing::Values(
        TakenMeanwhileCase{"Leftover", false,
                           " by a leftover of a stopped run: remove it when no run is going"},
        TakenMeanwhileCase{"HeldByARunOfAnotherScreen", true,
                           ": another run is converting another screen with the same temporary "
                           "name now"}),
    [](const auto& tested) { return std::string(tested.param.name); });

// An editor that writes the screen where it stands and sets its time back:
// same file, same size, same modification time. Only the change time shows
// it, and the job leaves the saved screen alone.
class QuietSave : public Races, public ::testing::WithParamInterface<ReplacedCase> {};

TEST_P(QuietSave, IsNeitherOverwrittenNorDeleted) {
  const ReplacedCase& c = GetParam();
  folder.Write("MENU.BBS", ScreenOf('o'));
  const std::filesystem::path screen = folder / "MENU.BBS";
  WriteOneJob(folder, "MENU.BBS", c.dest, c.letters);

  RunningProgram run(folder.Path(), {"jobs.cfg"}, SlowFirstFlush());
  ASSERT_TRUE(WaitUntil([&] { return folder.Has(c.written); }));
  struct stat before {};
  ASSERT_EQ(::stat(screen.c_str(), &before), 0);
  {
    std::fstream same(screen, std::ios::in | std::ios::out | std::ios::binary);
    same << ScreenOf('n');
  }
  const std::array<struct timespec, 2> times = {before.st_atim, before.st_mtim};
  ASSERT_EQ(::utimensat(AT_FDCWD, screen.c_str(), times.data(), 0), 0);
  const ProgramResult result = run.Wait();

  EXPECT_EQ(result.exitStatus, 5) << result.output;
  EXPECT_NE(result.output.find("Runtime error 005 at 0003:0090."), std::string::npos)
      << result.output;
  EXPECT_EQ(folder.Read("MENU.BBS"), ScreenOf('n'));
  EXPECT_EQ(folder.Has(c.written), c.kept);
}

INSTANTIATE_TEST_SUITE_P(
    Jobs, QuietSave,
    ::testing::Values(ReplacedCase{"InPlace", "MENU.BBS", "NNNNN", "MENU.000", false},
                      ReplacedCase{"MovedWithLetterFive", "MENU.OUT", "NNNNY", "MENU.OUT", true}),
    [](const auto& tested) { return std::string(tested.param.name); });

// An editor's save that lands in the last moment, between the job's last
// look at the screen and the very rename or deletion that replaces or
// deletes it: the call that acts on the screen's name is held on its way in
// while the save is made. Whatever that call moved or replaced, the saved
// file stands whole under the screen's name at the end, an older backup is
// untouched, and nothing of the run's own is left beside them.
using Files = std::map<std::string, std::string>;

// The folder's files, but for the job file and the test's own (dot) files.
Files FilesIn(const TempFolder& folder) {
  Files files;
  for (const auto& entry : std::filesystem::directory_iterator(folder.Path())) {
    const std::string name = entry.path().filename().string();
    if (name != "jobs.cfg" && !name.starts_with(".")) {
      files[name] = folder.Read(name);
    }
  }
  return files;
}

struct LastMomentCase {
  const char* name;
  const char* dest;
  const char* letters;
  std::vector<std::string> options;
  Files before;
  // The name the editor saves, which the held call acts on.
  const char* saved;
  Files after;
};

class SavedInTheLastMoment : public Races, public ::testing::WithParamInterface<LastMomentCase> {
protected:
  // The calls that can replace or delete a screen: each one's first call is
  // held, and the one whose line names the saved name is the one waited on.
  static bool InsideTheCallOn(const std::string& trace, const std::string& name) {
    const std::string quoted = "\"" + name + "\"";
    return InsideCall(trace, "renameat", quoted) || InsideCall(trace, "renameat2", quoted) ||
           InsideCall(trace, "unlinkat", quoted);
  }
};

TEST_P(SavedInTheLastMoment, KeepsTheSavedFileAndStopsTheJob) {
  const LastMomentCase& c = GetParam();
  for (const auto& [name, bytes] : c.before) {
    folder.Write(name, bytes);
  }
  WriteOneJob(folder, "MENU.BBS", c.dest, c.letters);
  std::vector<std::string> arguments = c.options;
  arguments.push_back("jobs.cfg");
  const std::string trace = (folder / ".trace").string();
  RunningProgram run(folder.Path(), arguments,
                     UnderStrace({"trace=renameat,renameat2,unlinkat",
                                  "inject=renameat,renameat2,unlinkat:delay_enter=1500000:when=1"},
                                 trace));
  ASSERT_TRUE(WaitUntil([&] { return InsideTheCallOn(folder.Read(".trace"), c.saved); }))
      << folder.Read(".trace");
  // Saved as editors save: a new file renamed over the old name.
  folder.Write(".edited", "saved by the editor");
  std::filesystem::rename(folder / ".edited", folder / c.saved);
  ASSERT_TRUE(InsideTheCallOn(folder.Read(".trace"), c.saved))
      << "the call was over before the save";
  const ProgramResult result = run.Wait();

  EXPECT_EQ(result.exitStatus, 5) << result.output;
  EXPECT_NE(result.output.find("Processing MENU.BBS\nRuntime error 005 at 0003:0090."),
            std::string::npos)
      << result.output;
  const std::string shown =
      std::string(c.dest) == "MENU.BBS" ? " in place" : " to \"" + std::string(c.dest) + "\"";
  EXPECT_EQ(result.errors, "qn_conv: job 1: cannot convert \"MENU.BBS\"" + shown +
                               ": the screen changed while the job ran (saved again, replaced or "
                               "deleted) (Runtime error 005 at 0003:0090)\n");
  EXPECT_EQ(FilesIn(folder), c.after);
}

INSTANTIATE_TEST_SUITE_P(
    Jobs, SavedInTheLastMoment,
    ::testing::Values(
        LastMomentCase{"InPlace",
                       "MENU.BBS",
                       "NNNNN",
                       {},
                       {{"MENU.BBS", ScreenOf('o')}},
                       "MENU.BBS",
                       {{"MENU.BBS", "saved by the editor"}}},
        LastMomentCase{"InPlaceKeepingTheScreen",
                       "MENU.BBS",
                       "NNNNN",
                       {"--backup"},
                       {{"MENU.BBS", ScreenOf('o')}},
                       "MENU.BBS",
                       {{"MENU.BBS", "saved by the editor"}}},
        LastMomentCase{"InPlaceOverAnOlderBackup",
                       "MENU.BBS",
                       "NNNNN",
                       {"--backup"},
                       {{"MENU.BBS", ScreenOf('o')}, {"MENU.BBS~", "older"}},
                       "MENU.BBS",
                       {{"MENU.BBS", "saved by the editor"}, {"MENU.BBS~", "older"}}},
        LastMomentCase{"DestinationReplacedKeepingIt",
                       "MENU.OUT",
                       "NNNNN",
                       {"--backup"},
                       {{"MENU.BBS", ScreenOf('o')}, {"MENU.OUT", "old destination"}},
                       "MENU.OUT",
                       {{"MENU.BBS", ScreenOf('o')}, {"MENU.OUT", "saved by the editor"}}},
        LastMomentCase{"MovedWithLetterFive",
                       "MENU.OUT",
                       "NNNNY",
                       {},
                       {{"MENU.BBS", ScreenOf('o')}},
                       "MENU.BBS",
                       {{"MENU.BBS", "saved by the editor"}, {"MENU.OUT", ConvertedOf('o')}}},
        LastMomentCase{"MovedKeepingTheSource",
                       "MENU.OUT",
                       "NNNNY",
                       {"--backup"},
                       {{"MENU.BBS", ScreenOf('o')}},
                       "MENU.BBS",
                       {{"MENU.BBS", "saved by the editor"}, {"MENU.OUT", ConvertedOf('o')}}},
        LastMomentCase{"MovedOverAnOlderBackup",
                       "MENU.OUT",
                       "NNNNY",
                       {"--backup"},
                       {{"MENU.BBS", ScreenOf('o')}, {"MENU.BBS~", "older"}},
                       "MENU.BBS",
                       {{"MENU.BBS", "saved by the editor"},
                        {"MENU.BBS~", "older"},
                        {"MENU.OUT", ConvertedOf('o')}}}),
    [](const auto& tested) { return std::string(tested.param.name); });

// A file system that cannot exchange two names refuses the exchange: the
// job replaces the screen by a rename under its last look, as it can, and
// keeps a backup all the same.
struct NoExchangeCase {
  const char* name;
  const char* error;
  std::vector<std::string> options;
  Files after;
};

class FileSystemWithoutTheExchange : public Races,
                                     public ::testing::WithParamInterface<NoExchangeCase> {};

TEST_P(FileSystemWithoutTheExchange, ReplacesTheScreenByARename) {
  const NoExchangeCase& c = GetParam();
  folder.Write("MENU.BBS", ScreenOf('x'));
  WriteOneJob(folder, "MENU.BBS", "MENU.BBS", "NNNNN");
  std::vector<std::string> arguments = c.options;
  arguments.push_back("jobs.cfg");
  const std::string trace = (folder / ".trace").string();
  const ProgramResult result =
      RunProgram(folder.Path(), arguments,
                 UnderStrace({"trace=renameat,renameat2",
                              "inject=renameat2:error=" + std::string(c.error) + ":when=1"},
                             trace));
  EXPECT_EQ(result.exitStatus, 0) << result.output << result.errors;
  const std::string calls = folder.Read(".trace");
  EXPECT_NE(calls.find("RENAME_EXCHANGE) = -1 " + std::string(c.error)), std::string::npos)
      << calls;
  EXPECT_EQ(FilesIn(folder), c.after);
}

INSTANTIATE_TEST_SUITE_P(
    Refusals, FileSystemWithoutTheExchange,
    ::testing::Values(
        NoExchangeCase{"Invalid", "EINVAL", {}, {{"MENU.BBS", ConvertedOf('x')}}},
        NoExchangeCase{"NotImplemented", "ENOSYS", {}, {{"MENU.BBS", ConvertedOf('x')}}},
        NoExchangeCase{"KeepingTheScreen",
                       "EINVAL",
                       {"--backup"},
                       {{"MENU.BBS", ConvertedOf('x')}, {"MENU.BBS~", ScreenOf('x')}}}),
    [](const auto& tested) { return std::string(tested.param.name); });

// A lock that fails for another reason than a second run, or than a file
// system without locks, would leave two runs free to write one file: the
// job stops there, and the screen and the names stay as they were.
struct LockCase {
  const char* name;
  const char* dest;
  // Which of the job's locks fails: the source's, then the one of the file
  // it writes.
  int lock;
  const char* error;
  int exitStatus;
};

class FailedLock : public Races, public ::testing::WithParamInterface<LockCase> {};

TEST_P(FailedLock, StopsTheJobUnlessTheFileSystemHasNoLocks) {
  const LockCase& c = GetParam();
  const std::string dest = c.dest;
  const std::string existing = "old destination";
  folder.Write("S.BBS", ScreenOf('s'));
  if (dest == "OLD.BBS") {
    folder.Write("OLD.BBS", existing);
  }
  WriteOneJob(folder, "S.BBS", c.dest, "NNNNN");
  const ProgramResult result =
      RunProgram(folder.Path(), {"jobs.cfg"},
                 UnderStrace({"inject=flock:error=" + std::string(c.error) +
                              ":when=" + std::to_string(c.lock)}));
  EXPECT_EQ(result.exitStatus, c.exitStatus) << result.output;
  if (c.exitStatus == 0) {
    EXPECT_EQ(folder.Read(c.dest), ConvertedOf('s'));
    return;
  }
  EXPECT_NE(result.output.find("Runtime error 005 at 0003:00C0."), std::string::npos)
      << result.output;
  EXPECT_NE(result.errors.find("Input/output error (Runtime error 005 at 0003:00C0)"),
            std::string::npos)
      << result.errors;
  EXPECT_EQ(folder.Read("S.BBS"), ScreenOf('s'));
  EXPECT_FALSE(folder.Has("S.000"));
  if (dest == "NEW.BBS") {
    EXPECT_FALSE(folder.Has("NEW.BBS"));
  }
  if (dest == "OLD.BBS") {
    // Its lock comes before it is truncated.
    EXPECT_EQ(folder.Read("OLD.BBS"), existing);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Locks, FailedLock,
    ::testing::Values(LockCase{"OfTheScreen", "S.BBS", 1, "EIO", 5},
                      LockCase{"OfTheTemporaryFile", "S.BBS", 2, "EIO", 5},
                      LockCase{"OfTheSourceOfACopy", "NEW.BBS", 1, "EIO", 5},
                      LockCase{"OfANewDestination", "NEW.BBS", 2, "EIO", 5},
                      LockCase{"OfAnExistingDestination", "OLD.BBS", 2, "EIO", 5},
                      LockCase{"WhereTheFileSystemHasNone", "OLD.BBS", 2, "ENOLCK", 0},
                      LockCase{"InterruptedAndTakenAgain", "S.BBS", 1, "EINTR", 0}),
    [](const auto& tested) { return std::string(tested.param.name); });

} // namespace
} // namespace qn::testing
