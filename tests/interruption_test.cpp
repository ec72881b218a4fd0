#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "program_runner.h"
#include "strace_tools.h"
#include "temp_folder.h"
#include "text_lines.h"

namespace qn::testing {
namespace {

// Large enough that the result is written in several chunks, however large
// the chunks of a regular file are.
const std::string Screen =
    std::string(100000, 'i') + "\x0c" + std::string(100000, 'i') + "\x13\x10";
const std::string Converted = std::string(200000, 'i');
// The same screen without its end marker, with a 0x1A and a SAUCE record
// (no title, no comment lines) after it: with --strip-sauce it converts to
// what Screen converts to.
const std::string ScreenWithSauce = std::string(100000, 'i') + "\x0c" + std::string(100000, 'i') +
                                    "\x1a" + "SAUCE00" + std::string(121, '\0');

class Interruptions : public ::testing::Test {
protected:
  void SetUp() override {
    if (!HaveStrace()) {
      GTEST_SKIP() << "strace is not installed; .ci/run installs it";
    }
  }

  // Converts the screen MENU.BBS to the destination with a signal sent as the
  // result's second chunk is written; a wrapper may start strace itself.
  // A destination there before the run holds `existing` when it starts.
  ProgramResult RunSignalledAtSecondWrite(const std::string& dest, const std::string& letters,
                                          const std::string& signal,
                                          std::vector<std::string> wrapper = {},
                                          const std::string* existing = nullptr) {
    folder.Write("MENU.BBS", Screen);
    WriteOneJob(folder, "MENU.BBS", dest, letters);
    const auto restore = [&] {
      std::filesystem::remove(folder / dest);
      folder.Write("MENU.BBS", Screen);
      if (existing != nullptr) {
        folder.Write(dest, *existing);
      }
    };
    restore();
    const std::string traceFile = (folder / "trace").string();
    RunProgram(folder.Path(), {"jobs.cfg"}, UnderStrace({"trace=openat,write"}, traceFile));
    const std::string written = dest == "MENU.BBS" ? "MENU.000" : dest;
    const int write = WriteNumberTo(folder.Read("trace"), written, 2);
    EXPECT_GT(write, 0) << "no second write to " << written;
    std::filesystem::remove(folder / "trace");
    restore();
    for (const std::string& word :
         UnderStrace({"inject=write:signal=" + signal + ":when=" + std::to_string(write)})) {
      wrapper.push_back(word);
    }
    return RunProgram(folder.Path(), {"jobs.cfg"}, wrapper);
  }

  std::set<std::string> Names() const {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder.Path())) {
      names.insert(entry.path().filename().string());
    }
    return names;
  }

  TempFolder folder;
};

class Signalled : public Interruptions, public ::testing::WithParamInterface<int> {};

// What the run's last line calls the signal: a real-time one by its place
// after the first.
std::string NameOfSignal(int signalNumber) {
  if (signalNumber >= SIGRTMIN && signalNumber <= SIGRTMAX) {
    return "SIGRTMIN+" + std::to_string(signalNumber - SIGRTMIN);
  }
  return std::string("SIG") + sigabbrev_np(signalNumber);
}

TEST_P(Signalled, InPlaceRunRemovesItsUnfinishedFileAndEndsByTheSignal) {
  const int signalNumber = GetParam();
  const ProgramResult result =
      RunSignalledAtSecondWrite("MENU.BBS", "NNNYY", std::to_string(signalNumber));
  EXPECT_EQ(result.endedBySignal, signalNumber) << result.exitStatus << "\n" << result.output;
  EXPECT_EQ(folder.Read("MENU.BBS"), Screen);
  EXPECT_EQ(Names(), (std::set<std::string>{"MENU.BBS", "jobs.cfg"}));
  // The log ends by saying so, on a line of its own after the status line.
  const auto lines = Lines(result.output);
  ASSERT_GE(lines.size(), 2U) << result.output;
  EXPECT_EQ(lines[lines.size() - 2], "Processing MENU.BBS");
  EXPECT_EQ(lines.back(), "qn_conv: jobs.cfg: 0 of 1 job converted; stopped at job 1 by " +
                              NameOfSignal(signalNumber));
  EXPECT_TRUE(result.output.ends_with("\n"));
}

TEST_F(Interruptions, LogOfALaterJobSaysHowManyWereConverted) {
  folder.Write("NEWS.BBS", "news\x13\x10");
  folder.Write("MENU.BBS", Screen);
  folder.Write("jobs.cfg",
               "2\r\nNEWS.BBS\r\nNEWS.OUT\r\nNNNNN\r\nMENU.BBS\r\nMENU.BBS\r\nNNNNN\r\n");
  // The first flush is the second job's converted screen.
  const ProgramResult result =
      RunProgram(folder.Path(), {"jobs.cfg"}, UnderStrace({"inject=fsync:signal=TERM:when=1"}));
  EXPECT_EQ(result.endedBySignal, SIGTERM) << result.output;
  EXPECT_EQ(folder.Read("NEWS.OUT"), "news");
  EXPECT_EQ(folder.Read("MENU.BBS"), Screen);
  EXPECT_TRUE(result.output.ends_with("Processing NEWS.BBS\nProcessing MENU.BBS\n"
                                      "qn_conv: jobs.cfg: 1 of 2 jobs converted; stopped at job 2 "
                                      "by SIGTERM\n"))
      << result.output;
  // Whatever started the run learns it too, off the screen's terminal.
  EXPECT_EQ(result.errors, "qn_conv: \"jobs.cfg\": 1 of 2 jobs converted; stopped at job 2 by "
                           "SIGTERM\n");
}

// -q keeps a log's lines, the signal's among them: the whole log is the
// status lines and the line that names the signal.
TEST_F(Interruptions, QuietLogEndsWithTheSignalsLineToo) {
  folder.Write("NEWS.BBS", "news\x13\x10");
  folder.Write("MENU.BBS", Screen);
  folder.Write("jobs.cfg",
               "2\r\nNEWS.BBS\r\nNEWS.OUT\r\nNNNNN\r\nMENU.BBS\r\nMENU.BBS\r\nNNNNN\r\n");
  const ProgramResult result = RunProgram(folder.Path(), {"-q", "jobs.cfg"},
                                          UnderStrace({"inject=fsync:signal=TERM:when=1"}));
  EXPECT_EQ(result.endedBySignal, SIGTERM) << result.output;
  EXPECT_EQ(folder.Read("MENU.BBS"), Screen);
  EXPECT_EQ(result.output,
            "Processing NEWS.BBS\nProcessing MENU.BBS\n"
            "qn_conv: jobs.cfg: 1 of 2 jobs converted; stopped at job 2 by SIGTERM\n");
  EXPECT_EQ(result.errors, "qn_conv: \"jobs.cfg\": 1 of 2 jobs converted; stopped at job 2 by "
                           "SIGTERM\n");
}

// A signal once the job's result stands, as the rename or the deletion
// returns or while the folder is then flushed: the log says the job was
// converted, so that nobody converts a screen twice or looks for a source
// that letter 5 has already deleted.
struct LastChangeCase {
  const char* name;
  const char* dest;
  const char* letters;
  const char* signalledCall; // with strace's when=
};

class SignalAfterTheLastChange : public Interruptions,
                                 public ::testing::WithParamInterface<LastChangeCase> {};

TEST_P(SignalAfterTheLastChange, CountsTheJobAsConverted) {
  const LastChangeCase& c = GetParam();
  folder.Write("MENU.BBS", Screen);
  WriteOneJob(folder, "MENU.BBS", c.dest, c.letters);
  const ProgramResult result =
      RunProgram(folder.Path(), {"jobs.cfg"},
                 UnderStrace({std::string("inject=") + c.signalledCall + ":signal=TERM"}));
  EXPECT_EQ(result.endedBySignal, SIGTERM) << result.output;
  EXPECT_EQ(folder.Read(c.dest), Converted);
  EXPECT_EQ(folder.Has("MENU.BBS"), std::string(c.letters) != "NNNNY");
  EXPECT_TRUE(result.output.ends_with(
      "qn_conv: jobs.cfg: 1 of 1 job converted; stopped after job 1 by SIGTERM\n"))
      << result.output;
  EXPECT_EQ(result.errors,
            "qn_conv: \"jobs.cfg\": 1 of 1 job converted; stopped after job 1 by SIGTERM\n");
}

// The flushes: the result, then in place the screen's folder; with letter
// 5 the destination's folder, and the source's once it is deleted.
INSTANTIATE_TEST_SUITE_P(
    Jobs, SignalAfterTheLastChange,
    ::testing::Values(LastChangeCase{"AsTheExchangeReturns", "MENU.BBS", "NNNNN",
                                     "renameat2:when=1"},
                      LastChangeCase{"InPlaceFolderFlush", "MENU.BBS", "NNNNN", "fsync:when=2"},
                      LastChangeCase{"AsTheDeletionReturns", "D.BBS", "NNNNY", "unlinkat:when=1"},
                      LastChangeCase{"MovedFolderFlush", "D.BBS", "NNNNY", "fsync:when=3"}),
    [](const auto& tested) { return std::string(tested.param.name); });

// With the log lost, the standard error is all that is left to say it.
TEST_F(Interruptions, SignalIsToldOnTheStandardErrorWhenTheLogIsLost) {
  folder.Write("MENU.BBS", Screen);
  WriteOneJob(folder, "MENU.BBS", "MENU.BBS", "NNNNN");
  std::vector<std::string> wrapper = {"sh", "-c", "exec \"$@\" >/dev/full", "sh"};
  for (const std::string& word : UnderStrace({"inject=fsync:signal=TERM:when=1"})) {
    wrapper.push_back(word);
  }
  const ProgramResult result = RunProgram(folder.Path(), {"jobs.cfg"}, wrapper);
  EXPECT_EQ(result.endedBySignal, SIGTERM) << result.errors;
  EXPECT_EQ(folder.Read("MENU.BBS"), Screen);
  EXPECT_EQ(result.errors, "qn_conv: cannot write the log on the standard output: No space left on "
                           "device; the conversions go on without it\n"
                           "qn_conv: \"jobs.cfg\": 0 of 1 job converted; stopped at job 1 by "
                           "SIGTERM\n");
}

// The first write of the log ends in the status line, mid-line; a signal
// acted on as it returns must not run its line on from it.
TEST_F(Interruptions, SignalAsTheLogEndsMidLineGetsALineOfItsOwn) {
  folder.Write("MENU.BBS", Screen);
  WriteOneJob(folder, "MENU.BBS", "MENU.BBS", "NNNNN");
  // A sanitizer may write before the program does: the log's first write
  // is found in a trace.
  const std::string traceFile = (folder / "trace").string();
  RunProgram(folder.Path(), {"jobs.cfg"}, UnderStrace({"trace=write"}, traceFile));
  const int firstLogWrite = CallNumber(folder.Read("trace"), "write", "write(1, ");
  ASSERT_GT(firstLogWrite, 0);
  std::filesystem::remove(folder / "trace");
  folder.Write("MENU.BBS", Screen);
  const ProgramResult result =
      RunProgram(folder.Path(), {"jobs.cfg"},
                 UnderStrace({"inject=write:signal=TERM:when=" + std::to_string(firstLogWrite)}));
  EXPECT_EQ(result.endedBySignal, SIGTERM) << result.output;
  EXPECT_TRUE(result.output.ends_with(
      "Processing MENU.BBS\nqn_conv: jobs.cfg: 0 of 1 job converted; stopped at job 1 by "
      "SIGTERM\n"))
      << result.output;
}

// A signal as the run writes its log's last line, or just before: the
// log's last line and how the run ends must agree. One that arrives with
// the outcome line is taken once the line is out and adds a line of its
// own that names it; one that arrives with what comes before (the boxes,
// a report) ends the run there, without the outcome line, however long the
// log's reader makes that write take.
enum class SignalledWrite { OutcomeLine, BeforeTheOutcomeLine };

// Job 1 in place, job 2 a copy.
constexpr const char* BothJobsConvert =
    "2\r\nMENU.BBS\r\nMENU.BBS\r\nNNNNN\r\nNEWS.BBS\r\nNEWS.OUT\r\nNNNNN\r\n";
// Job 2's source is missing: the run ends with its failure line and 2.
constexpr const char* SecondSourceMissing =
    "2\r\nMENU.BBS\r\nMENU.BBS\r\nNNNNN\r\nGONE.BBS\r\nNEWS.OUT\r\nNNNNN\r\n";

struct EndOfRunCase {
  const char* name;
  const char* jobFile; // nullptr: there is none
  SignalledWrite at;
  int signalNumber;
  const char* progress; // what the signal's line says of the run
};

class SignalAtTheEndOfTheRun : public Interruptions,
                               public ::testing::WithParamInterface<EndOfRunCase> {
protected:
  void Restore() const {
    for (const std::string& name : Names()) {
      std::filesystem::remove(folder / name);
    }
    folder.Write("MENU.BBS", Screen);
    folder.Write("NEWS.BBS", "news\x13\x10");
    if (GetParam().jobFile != nullptr) {
      folder.Write("jobs.cfg", GetParam().jobFile);
    }
  }

  std::map<std::string, std::string> Contents() const {
    std::map<std::string, std::string> contents;
    for (const std::string& name : Names()) {
      contents[name] = folder.Read(name);
    }
    return contents;
  }
};

TEST_P(SignalAtTheEndOfTheRun, EndsByTheSignalWithALastLineThatNamesIt) {
  const EndOfRunCase& c = GetParam();
  Restore();
  // The run undisturbed, for what it says and leaves, and for its writes.
  const std::string traceFile = (folder / "trace").string();
  const ProgramResult undisturbed =
      RunProgram(folder.Path(), {"jobs.cfg"}, UnderStrace({"trace=write"}, traceFile));
  const std::vector<int> logWrites = WriteNumbersToDescriptor(folder.Read("trace"), 1);
  std::filesystem::remove(folder / "trace");
  const std::map<std::string, std::string> left = Contents();
  const std::vector<std::string> lines = Lines(undisturbed.output);
  ASSERT_FALSE(lines.empty());
  ASSERT_NE(lines.back().find(" (exit status "), std::string::npos) << undisturbed.output;
  ASSERT_GE(logWrites.size(), 2U) << undisturbed.output;

  Restore();
  const bool atTheOutcome = c.at == SignalledWrite::OutcomeLine;
  const int write = atTheOutcome ? logWrites.back() : logWrites[logWrites.size() - 2];
  const ProgramResult result =
      RunProgram(folder.Path(), {"jobs.cfg"},
                 UnderStrace({"inject=write:signal=" + std::to_string(c.signalNumber) +
                              ":when=" + std::to_string(write)}));
  EXPECT_EQ(result.endedBySignal, c.signalNumber) << result.exitStatus << "\n" << result.output;
  const std::string by = std::string(c.progress) + " by SIG" + sigabbrev_np(c.signalNumber) + "\n";
  const std::string logBefore =
      atTheOutcome
          ? undisturbed.output
          : undisturbed.output.substr(0, undisturbed.output.size() - lines.back().size() - 1);
  const std::string signalLine = "qn_conv: jobs.cfg: " + by;
  if (atTheOutcome) {
    EXPECT_EQ(result.output, logBefore + signalLine);
  } else {
    // That write starts mid-line (after "Processing ..."), and the handler
    // cannot tell whether it was done: at worst an empty line comes first.
    ASSERT_TRUE(result.output.starts_with(logBefore)) << result.output;
    const std::string rest = result.output.substr(logBefore.size());
    EXPECT_TRUE(rest == signalLine || rest == "\n" + signalLine) << rest;
  }
  // Off the screen's terminal: after the failure line, if it went out.
  EXPECT_EQ(result.errors,
            (atTheOutcome ? undisturbed.errors : "") + "qn_conv: \"jobs.cfg\": " + by);
  // Every job that converted in the undisturbed run converted here too.
  EXPECT_EQ(Contents(), left);
}

INSTANTIATE_TEST_SUITE_P(
    Runs, SignalAtTheEndOfTheRun,
    ::testing::Values(
        EndOfRunCase{"CompleteByTerm", BothJobsConvert, SignalledWrite::OutcomeLine, SIGTERM,
                     "2 of 2 jobs converted; stopped after job 2"},
        EndOfRunCase{"CompleteByHangup", BothJobsConvert, SignalledWrite::OutcomeLine, SIGHUP,
                     "2 of 2 jobs converted; stopped after job 2"},
        EndOfRunCase{"CompleteByCtrlC", BothJobsConvert, SignalledWrite::OutcomeLine, SIGINT,
                     "2 of 2 jobs converted; stopped after job 2"},
        EndOfRunCase{"FailedByTerm", SecondSourceMissing, SignalledWrite::OutcomeLine, SIGTERM,
                     "1 of 2 jobs converted; stopped at job 2"},
        EndOfRunCase{"FailedByHangup", SecondSourceMissing, SignalledWrite::OutcomeLine, SIGHUP,
                     "1 of 2 jobs converted; stopped at job 2"},
        EndOfRunCase{"NoJobFileByTerm", nullptr, SignalledWrite::OutcomeLine, SIGTERM,
                     "no job converted; stopped before the first job"},
        EndOfRunCase{"CompleteAtTheBoxes", BothJobsConvert, SignalledWrite::BeforeTheOutcomeLine,
                     SIGTERM, "2 of 2 jobs converted; stopped after job 2"},
        EndOfRunCase{"FailedAtTheReport", SecondSourceMissing, SignalledWrite::BeforeTheOutcomeLine,
                     SIGHUP, "1 of 2 jobs converted; stopped at job 2"}),
    [](const auto& tested) { return std::string(tested.param.name); });

INSTANTIATE_TEST_SUITE_P(Signals, Signalled,
                         ::testing::Values(SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGXCPU, SIGALRM,
                                           SIGUSR1, SIGUSR2, SIGVTALRM, SIGPROF, SIGPWR, SIGSYS,
                                           SIGSTKFLT, SIGRTMIN, SIGRTMAX),
                         [](const auto& tested) {
                           std::string name = NameOfSignal(tested.param);
                           std::erase(name, '+');
                           return name;
                         });

TEST_F(Interruptions, ExistingDestinationKeepsWhatReachedIt) {
  const std::string older = "an older screen";
  const ProgramResult result = RunSignalledAtSecondWrite("MENU.OUT", "NNNNY", "TERM", {}, &older);
  EXPECT_EQ(result.endedBySignal, SIGTERM);
  EXPECT_EQ(folder.Read("MENU.BBS"), Screen);
  // The signal arrives as the second chunk is written, and is acted on
  // once that write is done: the whole chunks written by then stay.
  const std::string kept = folder.Read("MENU.OUT");
  EXPECT_GT(kept.size(), 0U);
  EXPECT_LT(kept.size(), Converted.size());
  EXPECT_EQ(kept.size() % 128, 0U) << kept.size();
  EXPECT_EQ(kept, Converted.substr(0, kept.size()));
}

// A destination the job itself created is unfinished until it is complete:
// it goes, as the temporary file does, and blocks no later run.
TEST_F(Interruptions, NewDestinationIsRemoved) {
  for (const char* letters : {"NNNNN", "NNNNY"}) {
    const ProgramResult result = RunSignalledAtSecondWrite("MENU.OUT", letters, "TERM");
    EXPECT_EQ(result.endedBySignal, SIGTERM) << letters;
    EXPECT_EQ(folder.Read("MENU.BBS"), Screen) << letters;
    EXPECT_EQ(Names(), (std::set<std::string>{"MENU.BBS", "jobs.cfg"})) << letters;
  }
}

TEST_F(Interruptions, IgnoredHangupStaysIgnored) {
  // nohup starts a run with the hangup ignored; a closed terminal must then
  // not stop it.
  const ProgramResult result = RunSignalledAtSecondWrite("MENU.BBS", "NNNNN", "HUP", {"nohup"});
  EXPECT_EQ(result.exitStatus, 0) << result.endedBySignal;
  EXPECT_EQ(folder.Read("MENU.BBS"), Converted);
}

// A failure at each step after the temporary file exists: before the
// rename the screen stays as it was and the temporary file goes, complete
// or not; after the rename the screen is converted.
struct StepFailureCase {
  const char* name;
  const char* injection;
  const char* report;
  bool converted; // the screen holds the converted bytes afterwards
};

class FailedStep : public Interruptions, public ::testing::WithParamInterface<StepFailureCase> {};

TEST_P(FailedStep, LeavesTheScreenWholeAndNoUnfinishedFile) {
  const StepFailureCase& c = GetParam();
  folder.Write("MENU.BBS", Screen);
  WriteOneJob(folder, "MENU.BBS", "MENU.BBS", "NNNNN");
  const ProgramResult result = RunProgram(folder.Path(), {"jobs.cfg"}, UnderStrace({c.injection}));
  EXPECT_NE(result.output.find(std::string("Processing MENU.BBS\n") + c.report), std::string::npos)
      << result.output;
  EXPECT_EQ(folder.Read("MENU.BBS"), c.converted ? Converted : Screen);
  EXPECT_FALSE(folder.Has("MENU.000"));
  // The log counts what happened to the screen, not how the job ended.
  const std::string outcome = c.converted ? "1 of 1 job converted; stopped after job 1"
                                          : "0 of 1 job converted; stopped at job 1";
  EXPECT_TRUE(Lines(result.output).back().starts_with("qn_conv: jobs.cfg: " + outcome + " (exit"))
      << result.output;
}

INSTANTIATE_TEST_SUITE_P(
    Steps, FailedStep,
    ::testing::Values(StepFailureCase{"PermissionBits", "inject=fchmod:error=EPERM",
                                      "Runtime error 005 at 0003:0060.", false},
                      StepFailureCase{"FileFlush", "inject=fsync:error=EIO:when=1",
                                      "Runtime error 101 at 0003:0010.", false},
                      StepFailureCase{"Rename", "inject=renameat2:error=EXDEV",
                                      "Runtime error 017 at 0003:0050.", false},
                      StepFailureCase{"FolderFlush", "inject=fsync:error=EIO:when=2",
                                      "Runtime error 101 at 0003:00B0.", true}),
    [](const auto& tested) { return std::string(tested.param.name); });

struct LimitCase {
  const char* name;
  const char* dest;
  std::size_t size;  // of the converted screen
  const char* place; // where a writer of 128-byte chunks fails at byte 2048
  bool destinationExists = true;
};

class FileSizeLimit : public Interruptions, public ::testing::WithParamInterface<LimitCase> {};

TEST_P(FileSizeLimit, IsAFailedWriteReportedAs101AtThePlaceOfItsChunk) {
  const LimitCase& c = GetParam();
  const std::string screen = std::string(c.size, 'b') + "\x13\x10";
  folder.Write("MENU.BBS", screen);
  const bool inPlace = std::string(c.dest) == "MENU.BBS";
  if (!inPlace && c.destinationExists) {
    folder.Write(c.dest, "an older screen");
  }
  WriteOneJob(folder, "MENU.BBS", c.dest, "NNNNY");
  // Four blocks of 512 bytes: the shell's unit for this limit.
  const ProgramResult result =
      RunProgram(folder.Path(), {"jobs.cfg"}, {"sh", "-c", "ulimit -f 4 && exec \"$@\"", "sh"});
  EXPECT_EQ(result.exitStatus, 101) << result.endedBySignal;
  EXPECT_NE(result.output.find("Processing MENU.BBS\nRuntime error 101 at " + std::string(c.place)),
            std::string::npos)
      << result.output;
  EXPECT_EQ(folder.Read("MENU.BBS"), screen);
  if (inPlace) {
    EXPECT_FALSE(folder.Has("MENU.000"));
  } else if (c.destinationExists) {
    EXPECT_EQ(folder.Read(c.dest), std::string(2048, 'b'));
  } else {
    // Unfinished, and the job's own: it goes.
    EXPECT_FALSE(folder.Has(c.dest));
  }
}

// The byte at 2048 starts a whole chunk when more than a chunk follows it,
// and the chunk written at close when less does.
INSTANTIATE_TEST_SUITE_P(
    Jobs, FileSizeLimit,
    ::testing::Values(LimitCase{"InPlace", "MENU.BBS", 8192, "0002:0030."},
                      LimitCase{"OtherName", "MENU.OUT", 8192, "0002:0030."},
                      LimitCase{"InTheLastChunk", "MENU.OUT", 2048 + 50, "0002:0040."},
                      LimitCase{"InAWholeBlockBeforeTheLast", "MENU.OUT", 2048 + 200, "0002:0030."},
                      LimitCase{"NewDestination", "MENU.OUT", 8192, "0002:0030.", false}),
    [](const auto& tested) { return std::string(tested.param.name); });

TEST_F(Interruptions, FullDiskLeavesNoTemporaryFileBehind) {
  // A file system of 64 KiB in a mount namespace of the run's own; what the
  // run left is listed before the namespace goes.
  const std::string flags = ::geteuid() == 0 ? "-m" : "-rm";
  if (std::system(("unshare " + flags + " true >/dev/null 2>&1").c_str()) != 0) {
    GTEST_SKIP() << "this machine allows no private mount namespace (unshare " << flags << ")";
  }
  const std::string screen = std::string(40000, 'f') + "\x13\x10";
  folder.Write("screen", screen);
  folder.Write("jobs.cfg", "1\r\nMENU.BBS\r\nMENU.BBS\r\nNNNNN\r\n");
  std::filesystem::create_directory(folder / "disk");
  const std::string script =
      "mount -t tmpfs -o size=64k tmpfs disk && cp screen disk/MENU.BBS && cp jobs.cfg disk/ && "
      "cd disk && \"$@\"; status=$?; ls -A > ../left; cp MENU.BBS ../after; df -k . | tail -1 | "
      "awk '{print $3}' > ../used; exit $status";
  const ProgramResult result =
      RunProgram(folder.Path(), {"jobs.cfg"}, {"unshare", flags, "sh", "-c", script, "sh"});
  EXPECT_EQ(result.exitStatus, 101) << result.output;
  EXPECT_NE(result.output.find("Runtime error 101 at 0002:0030."), std::string::npos)
      << result.output;
  EXPECT_EQ(folder.Read("left"), "MENU.BBS\njobs.cfg\n");
  EXPECT_EQ(folder.Read("after"), screen);
  EXPECT_LT(std::atoi(folder.Read("used").c_str()), 48) << "the disk stayed full";
}

// A kill at any system call must leave every screen whole: the original or
// the converted one, never missing, and under --backup the file the job
// replaces or deletes whole under its backup name once it is gone from its
// own, or, killed between the two renames, under the run's own name beside
// it; the kill stands for a power cut, which stops the run between any two
// calls. A killed run cannot clean up, so its temporary file may stay; the
// next try starts without it. A signal the run catches at any call leaves
// the same, and nothing of its own: no temporary file, no backup half made,
// a backup name that holds the file read once that file is replaced and
// exactly what it held before until then, and nothing a second run is
// refused for.
struct KillCase {
  const char* name;
  const char* dest;
  const char* letters;
  std::vector<std::string> options = {};
  // Before the run: an older backup in place, or the destination.
  const char* standing = nullptr;
};

ino_t InodeOf(const std::filesystem::path& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 ? info.st_ino : 0;
}

class KilledAtEverySystemCall : public Interruptions,
                                public ::testing::WithParamInterface<KillCase> {
protected:
  bool HasOption(const std::string& option) const {
    const std::vector<std::string>& options = GetParam().options;
    return std::find(options.begin(), options.end(), option) != options.end();
  }
  bool Backups() const { return HasOption("--backup") || HasOption("--backup=numbered"); }
  // What the job reads: under --strip-sauce, a source that ends in a record.
  const std::string& Source() const {
    return HasOption("--strip-sauce") ? ScreenWithSauce : Screen;
  }
  bool InPlace() const { return std::string(GetParam().dest) == "MENU.BBS"; }
  std::string BackupOf(const std::string& name) const {
    return HasOption("--backup=numbered") ? name + ".~1~" : name + "~";
  }

  void Restore() const {
    for (const std::string& name : Names()) {
      if (name != "jobs.cfg") {
        std::filesystem::remove(folder / name);
      }
    }
    folder.Write("MENU.BBS", Source());
    if (GetParam().standing != nullptr) {
      folder.Write(InPlace() ? BackupOf("MENU.BBS") : GetParam().dest, GetParam().standing);
    }
  }

  // The backup name of a file the job replaces: until it is replaced,
  // exactly what it held before (`older`, or nothing); once it is, the very
  // file the job read (`original`), or after a kill the run's own name
  // beside the backup name may hold it instead, the backup name as before.
  void ExpectTheBackupOf(const std::string& name, bool replaced, ino_t original,
                         const std::string& bytes, const std::string& older, bool killed) const {
    const std::string backup = BackupOf(name);
    const auto asBefore = [&] {
      if (older.empty()) {
        EXPECT_FALSE(folder.Has(backup)) << backup << " was made, though " << name << " stays";
      } else {
        EXPECT_EQ(folder.Read(backup), older) << backup << " lost the older backup";
      }
    };
    if (!replaced) {
      asBefore();
      return;
    }
    if (InodeOf(folder / backup) == original) {
      EXPECT_EQ(folder.Read(backup), bytes);
      return;
    }
    EXPECT_TRUE(killed) << backup << " is not the file the job read";
    std::vector<std::string> own;
    for (const std::string& left : Names()) {
      if (left.starts_with(backup + ".qn_conv-")) {
        own.push_back(left);
      }
    }
    ASSERT_EQ(own.size(), 1U) << "the original of " << name << " is nowhere";
    EXPECT_EQ(InodeOf(folder / own.front()), original);
    EXPECT_EQ(folder.Read(own.front()), bytes);
    asBefore();
  }

  // Every screen whole after a run stopped by the signal at each system
  // call of an undisturbed run, and in most of them by the signal itself.
  void StopAtEveryCall(const std::string& signal, bool cleanedUp) {
    const KillCase& c = GetParam();
    WriteOneJob(folder, "MENU.BBS", c.dest, c.letters);
    Restore();
    std::vector<std::string> arguments = c.options;
    arguments.push_back("jobs.cfg");
    const std::string traceFile = (folder / "trace").string();
    ASSERT_EQ(RunProgram(folder.Path(), arguments, UnderStrace({}, traceFile)).exitStatus, 0);
    const auto calls = NumberedCalls(folder.Read("trace"));
    ASSERT_GT(calls.size(), 20U);
    const std::string converted = Converted + "\x13\x10\r\n";
    const std::string standing = c.standing != nullptr ? c.standing : "";
    int stopped = 0;
    for (const auto& [syscall, number] : calls) {
      Restore();
      const ino_t screenFile = InodeOf(folder / "MENU.BBS");
      const ino_t destinationFile = InPlace() ? 0 : InodeOf(folder / c.dest);
      std::string injection = "inject=";
      injection.append(syscall).append(":signal=").append(signal);
      injection.append(":when=").append(std::to_string(number));
      const ProgramResult result = RunProgram(folder.Path(), arguments, UnderStrace({injection}));
      SCOPED_TRACE(syscall + " #" + std::to_string(number));
      stopped += result.endedBySignal != 0 ? 1 : 0;
      if (InPlace()) {
        EXPECT_TRUE(folder.Has("MENU.BBS"));
        const std::string now = folder.Read("MENU.BBS");
        EXPECT_TRUE(now == Source() || now == converted) << now.size();
        if (Backups()) {
          ExpectTheBackupOf("MENU.BBS", now == converted, screenFile, Source(), standing,
                            !cleanedUp);
        }
      } else if (std::string(c.letters) == "NNNYY" && !folder.Has("MENU.BBS")) {
        EXPECT_EQ(folder.Read(c.dest), converted);
        if (Backups()) {
          // Set aside under the run's own name beside the backup name, then
          // renamed to it: a kill between the two leaves it at the first.
          ExpectTheBackupOf("MENU.BBS", true, screenFile, Source(), "", !cleanedUp);
        } else {
          // Deleted; a kill after it was set aside under the run's own name
          // beside its name, before its deletion, leaves it whole there.
          for (const std::string& left : Names()) {
            if (left.starts_with("MENU.BBS.qn_conv-")) {
              EXPECT_FALSE(cleanedUp) << left << " was left";
              EXPECT_EQ(InodeOf(folder / left), screenFile);
              EXPECT_EQ(folder.Read(left), Source());
            }
          }
        }
      } else {
        EXPECT_EQ(folder.Read("MENU.BBS"), Source());
        EXPECT_FALSE(folder.Has(BackupOf("MENU.BBS")));
      }
      // An existing destination is replaced, and kept, as a screen in place.
      if (!InPlace() && Backups() && c.standing != nullptr) {
        const std::string now = folder.Read(c.dest);
        EXPECT_TRUE(now == standing || now == converted) << now.size();
        ExpectTheBackupOf(c.dest, now == converted, destinationFile, standing, "", !cleanedUp);
      }
      if (cleanedUp) {
        for (const std::string& name : Names()) {
          EXPECT_TRUE(!name.ends_with(".000") && name.find(".qn_conv-") == std::string::npos)
              << name << " was left";
        }
        // Nothing it left refuses the next run, which converts.
        if (folder.Has("MENU.BBS")) {
          const ProgramResult again = RunProgram(folder.Path(), arguments);
          EXPECT_EQ(again.exitStatus, 0) << again.output << again.errors;
        }
      }
    }
    EXPECT_GT(stopped, static_cast<int>(calls.size()) / 2);
  }
};

TEST_P(KilledAtEverySystemCall, LeavesTheScreenWhole) {
  StopAtEveryCall("KILL", false);
}

TEST_P(KilledAtEverySystemCall, AndSoDoesASignalTheRunCatchesWithNothingLeftUnfinished) {
  StopAtEveryCall("TERM", true);
}

INSTANTIATE_TEST_SUITE_P(
    Jobs, KilledAtEverySystemCall,
    ::testing::Values(
        KillCase{"InPlace", "MENU.BBS", "NNNYN"},
        KillCase{"MovedWithLetterFive", "MENU.OUT", "NNNYY"},
        KillCase{"InPlaceKeepingTheScreen", "MENU.BBS", "NNNYN", {"--backup"}},
        KillCase{"InPlaceOverAnOlderBackup", "MENU.BBS", "NNNYN", {"--backup"}, "an older backup"},
        KillCase{"MovedKeepingTheSource", "MENU.OUT", "NNNYY", {"--backup"}},
        KillCase{"IntoAnExistingDestinationKeepingIt",
                 "MENU.OUT",
                 "NNNYN",
                 {"--backup"},
                 "the old destination"},
        KillCase{"MovedIntoAnExistingDestinationKeepingBoth",
                 "MENU.OUT",
                 "NNNYY",
                 {"--backup=numbered"},
                 "the old destination"},
        // The record is left out of what is read, never out of the file:
        // the screen stays whole with it, and so does its backup.
        KillCase{"InPlaceStrippingTheRecord", "MENU.BBS", "NNNYN", {"--strip-sauce"}},
        KillCase{"InPlaceStrippingTheRecordOverAnOlderBackup",
                 "MENU.BBS",
                 "NNNYN",
                 {"--strip-sauce", "--backup"},
                 "an older backup"},
        KillCase{"MovedStrippingTheRecordKeepingTheSource",
                 "MENU.OUT",
                 "NNNYY",
                 {"--strip-sauce", "--backup"}}),
    [](const auto& tested) { return std::string(tested.param.name); });

// Where the unfinished file could still be left behind: between the flush
// and the rename, with a second Ctrl-C during the cleanup, at a failed
// look-up of the new file, and when the program runs out of memory. Each
// place is found in a trace of an undisturbed run, then disturbed for real.
class LeftBehind : public Interruptions {
protected:
  void SetUp() override {
    Interruptions::SetUp();
    folder.Write("MENU.BBS", Screen);
    WriteOneJob(folder, "MENU.BBS", "MENU.BBS", "NNNNN");
  }

  std::string TraceOf(const std::string& calls) {
    const std::string traceFile = (folder / "trace").string();
    RunProgram(folder.Path(), {"jobs.cfg"}, UnderStrace({"trace=" + calls}, traceFile));
    std::string trace = folder.Read("trace");
    std::filesystem::remove(folder / "trace");
    folder.Write("MENU.BBS", Screen);
    return trace;
  }

  void ExpectTheScreenAsItWasAndNothingElse() const {
    EXPECT_EQ(folder.Read("MENU.BBS"), Screen);
    EXPECT_EQ(Names(), (std::set<std::string>{"MENU.BBS", "jobs.cfg"}));
  }
};

TEST_F(LeftBehind, NotBySignalBetweenTheFlushAndTheRename) {
  const int look = CallsBefore(TraceOf("newfstatat,renameat2"), "newfstatat", "renameat2", "");
  ASSERT_GT(look, 0);
  const ProgramResult result =
      RunProgram(folder.Path(), {"jobs.cfg"},
                 UnderStrace({"inject=newfstatat:signal=INT:when=" + std::to_string(look)}));
  EXPECT_EQ(result.endedBySignal, SIGINT) << result.output;
  ExpectTheScreenAsItWasAndNothingElse();
}

TEST_F(LeftBehind, NotByASecondCtrlCDuringTheCleanUp) {
  // The first Ctrl-C comes at the flush; the second as the cleanup looks at
  // the unfinished file, its first step.
  const int cleanUp = CallNumberAfter(TraceOf("newfstatat,fsync"), "newfstatat", 1, "fsync", "");
  ASSERT_GT(cleanUp, 0);
  const ProgramResult result =
      RunProgram(folder.Path(), {"jobs.cfg"},
                 UnderStrace({"inject=fsync:signal=INT:when=1",
                              "inject=newfstatat:signal=INT:when=" + std::to_string(cleanUp)}));
  EXPECT_EQ(result.endedBySignal, SIGINT) << result.output;
  ExpectTheScreenAsItWasAndNothingElse();
}

TEST_F(LeftBehind, NotByAFailedLookAtTheNewFile) {
  const int look =
      CallNumberAfter(TraceOf("openat,newfstatat"), "newfstatat", 1, "openat", "\"MENU.000\"");
  ASSERT_GT(look, 0);
  const ProgramResult result =
      RunProgram(folder.Path(), {"jobs.cfg"},
                 UnderStrace({"inject=newfstatat:error=EIO:when=" + std::to_string(look)}));
  EXPECT_EQ(result.exitStatus, 5) << result.output;
  EXPECT_NE(result.output.find("Processing MENU.BBS\nRuntime error 005 at 0002:0020."),
            std::string::npos)
      << result.output;
  ExpectTheScreenAsItWasAndNothingElse();
}

// The lock needs a handle of its own, or it would end with the writing
// handle before the rename: without one the job stops and takes its file.
TEST_F(LeftBehind, NotByALockWithoutAHandleOfItsOwn) {
  const int duplicate =
      CallNumberAfter(TraceOf("openat,fcntl"), "fcntl", 1, "openat", "\"MENU.000\"");
  ASSERT_GT(duplicate, 0);
  const ProgramResult result =
      RunProgram(folder.Path(), {"jobs.cfg"},
                 UnderStrace({"inject=fcntl:error=EMFILE:when=" + std::to_string(duplicate)}));
  EXPECT_NE(result.exitStatus, 0) << result.output;
  EXPECT_NE(result.output.find("Processing MENU.BBS\nRuntime error "), std::string::npos)
      << result.output;
  ExpectTheScreenAsItWasAndNothingElse();
}

TEST_F(LeftBehind, NotWhenTheProgramRunsOutOfMemory) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer's own allocator ends the program when memory runs out";
#endif
  // Once the temporary file exists, the heap cannot grow and no memory can
  // be mapped: as a full memory fails the allocations that follow. Without
  // glibc's padding each allocation past the top of the heap asks the
  // kernel, so that the refusals meet the buffers of the job.
  const std::vector<std::string> unpadded = {"env", "GLIBC_TUNABLES=glibc.malloc.top_pad=0"};
  const std::string traceFile = (folder / "trace").string();
  std::vector<std::string> tracing = unpadded;
  for (const std::string& word : UnderStrace({"trace=openat,brk,mmap"}, traceFile)) {
    tracing.push_back(word);
  }
  RunProgram(folder.Path(), {"jobs.cfg"}, tracing);
  const std::string trace = folder.Read("trace");
  std::filesystem::remove(folder / "trace");
  folder.Write("MENU.BBS", Screen);
  const int heap = CallsBefore(trace, "brk", "openat", "\"MENU.000\"");
  const int mapped = CallsBefore(trace, "mmap", "openat", "\"MENU.000\"");
  std::vector<std::string> refusing = unpadded;
  for (const std::string& word :
       UnderStrace({"inject=brk:retval=0:when=" + std::to_string(heap + 1) + "+",
                    "inject=mmap:error=ENOMEM:when=" + std::to_string(mapped + 1) + "+"})) {
    refusing.push_back(word);
  }
  const ProgramResult result = RunProgram(folder.Path(), {"jobs.cfg"}, refusing);
  EXPECT_EQ(result.exitStatus, 203) << result.endedBySignal << "\n" << result.output;
  EXPECT_NE(result.output.find("Runtime error 203 at 0004:0010."), std::string::npos)
      << result.output;
  ExpectTheScreenAsItWasAndNothingElse();
}

// A look-up that fails just before the rename is not a changed screen: it
// says so at a place of its own, and leaves no file behind.
TEST_F(LeftBehind, NotByAFailedLookAtTheScreenBeforeTheRename) {
  const int look = CallsBefore(TraceOf("newfstatat,renameat2"), "newfstatat", "renameat2", "");
  const ProgramResult result =
      RunProgram(folder.Path(), {"jobs.cfg"},
                 UnderStrace({"inject=newfstatat:error=EIO:when=" + std::to_string(look)}));
  EXPECT_EQ(result.exitStatus, 100) << result.output;
  EXPECT_NE(result.output.find("Runtime error 100 at 0003:00F0."), std::string::npos)
      << result.output;
  ExpectTheScreenAsItWasAndNothingElse();
}

// Some file systems report a write they could not keep only at close.
TEST_F(LeftBehind, NotByAFailedCloseWhichIsAFailedWrite) {
  for (const char* dest : {"MENU.BBS", "MENU.OUT"}) {
    WriteOneJob(folder, "MENU.BBS", dest, "NNNNN");
    const std::string written = std::string(dest) == "MENU.BBS" ? "MENU.000" : dest;
    const int closing = CloseNumberOf(TraceOf("openat,close"), written);
    ASSERT_GT(closing, 0) << dest;
    std::filesystem::remove(folder / "MENU.OUT");
    const ProgramResult result =
        RunProgram(folder.Path(), {"jobs.cfg"},
                   UnderStrace({"inject=close:error=EIO:when=" + std::to_string(closing)}));
    EXPECT_EQ(result.exitStatus, 101) << dest << "\n" << result.output;
    EXPECT_NE(result.output.find("Runtime error 101 at 0002:0040."), std::string::npos)
        << dest << "\n"
        << result.output;
    EXPECT_EQ(folder.Read("MENU.BBS"), Screen) << dest;
    EXPECT_FALSE(folder.Has("MENU.000")) << dest;
  }
}

} // namespace
} // namespace qn::testing
