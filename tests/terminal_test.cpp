#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "strace_tools.h"
#include "temp_folder.h"
#include "text_lines.h"

namespace qn::testing {
namespace {

std::string Capture(const std::string& command) {
  std::string output;
  if (std::FILE* pipe = ::popen(command.c_str(), "r")) {
    char chunk[4096];
    std::size_t got = 0;
    while ((got = std::fread(chunk, 1, sizeof chunk, pipe)) > 0) {
      output.append(chunk, got);
    }
    ::pclose(pipe);
  }
  return output;
}

struct Window {
  // Put before the program: environment settings or a wrapper command.
  std::string before{};
  // What the shell writes after the program ends.
  std::string after{};
  int columns = 80;
  int rows = 25;
  // Ctrl-C is typed once the window shows this, as a user would; the
  // window's shell survives it, to say how the program ended.
  std::string interruptOnceShown{};
};

// Runs the program in a real terminal window, 80x25 unless asked otherwise,
// and reads the screen.
class TerminalWindow : public ::testing::Test {
protected:
  void SetUp() override {
    if (std::system("command -v tmux >/dev/null 2>&1") != 0) {
      GTEST_SKIP() << "tmux is not installed; .ci/run installs it";
    }
    // The server's socket lives in the test's folder and goes with it.
    socket_ = (folder / "tmux.socket").string();
  }
  void TearDown() override {
    if (!socket_.empty()) {
      Capture(Tmux() + " kill-server 2>/dev/null");
    }
  }

  // The window's shell is named: without SHELL, tmux takes the login shell,
  // which for a system user such as nobody refuses to run anything.
  std::string Tmux() const {
    return "TERM=xterm SHELL=/bin/sh tmux -S '" + socket_ + "' -f /dev/null";
  }

  struct Screens {
    std::string text;
    std::string withColours;
  };

  // Returns the screen once the program has ended, as text and with its
  // colour sequences, and the exit status through the argument.
  Screens RunInWindow(const std::string& arguments, int& status, const Window& window = {}) {
    const std::string statusFile = (folder / "status").string();
    // "\$?" reaches the window's shell as "$?": the shell that starts tmux
    // would put its own status there.
    const std::string trap = window.interruptOnceShown.empty() ? "" : "trap : INT; ";
    const std::string command = trap + "cd '" + folder.Path().string() + "' && " + window.before +
                                " '" + QN_CONV_PATH "' " + arguments + "; echo \\$? > '" +
                                statusFile + "'; printf '" + window.after + "'; sleep 60";
    // Each window is a session of its own, left until the server goes: the
    // server ends with its last session, and a window opened as it ends
    // would never run.
    const std::string session = "qn" + std::to_string(++windows_);
    Capture(Tmux() + " new-session -d -x " + std::to_string(window.columns) + " -y " +
            std::to_string(window.rows) + " -s " + session + " \"" + command + "\"");
    if (!window.interruptOnceShown.empty()) {
      for (int i = 0;
           i < 200 &&
           Capture(Tmux() + " capture-pane -p -t " + session).find(window.interruptOnceShown) ==
               std::string::npos;
           ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
      Capture(Tmux() + " send-keys -t " + session + " C-c");
    }
    for (int i = 0; i < 200 && !folder.Has("status"); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    status = folder.Has("status") ? std::atoi(folder.Read("status").c_str()) : -1;
    Screens screens{Capture(Tmux() + " capture-pane -p -t " + session),
                    Capture(Tmux() + " capture-pane -p -e -t " + session)};
    std::filesystem::remove(folder / "status");
    return screens;
  }

  TempFolder folder;
  std::string socket_;
  int windows_ = 0;
};

TEST_F(TerminalWindow, ShowsTitleBoxAndStatusLineOnRowEightInItsColours) {
  folder.Write("MENU.SCR", "menu\x13\x10");
  folder.Write("jobs.cfg", "2\r\nMENU.SCR\r\nMENU.OUT\r\nNNNNN\r\nGONE.SCR\r\nX\r\nNNNNN\r\n");
  int status = -1;
  Screens screens = RunInWindow("jobs.cfg", status);
  EXPECT_EQ(status, 2);
  const auto rows = Lines(screens.text);
  ASSERT_GE(rows.size(), 8U);
  EXPECT_EQ(rows[0].rfind("╔═══", 0), 0U);
  EXPECT_EQ(rows[1],
            "║            Quillon! v2.61 (OPEN HOUSE)  Screen Conversion Utility           ║");
  EXPECT_EQ(rows[4].rfind("╚═══", 0), 0U);
  EXPECT_EQ(rows[5], "");
  EXPECT_EQ(rows[6], "");
  EXPECT_EQ(rows[7], "Processing MENU.SCRInput file GONE.SCRnot present.  Aborting!");

  const auto coloured = Lines(screens.withColours);
  ASSERT_GE(coloured.size(), 8U);
  // White on blue for the box (ANSI 97 and 44); red "Processing " (31) and
  // the name in bright yellow (93) on black (40).
  EXPECT_NE(coloured[0].find("44"), std::string::npos) << coloured[0];
  EXPECT_NE(coloured[7].find("31"), std::string::npos) << coloured[7];
  EXPECT_NE(coloured[7].find("93"), std::string::npos) << coloured[7];
  EXPECT_NE(coloured[7].find("40"), std::string::npos) << coloured[7];
}

// The standard error gets the failure's line exactly when it is not the
// terminal the screen is drawn on; the terminal itself shows the same either
// way.
TEST_F(TerminalWindow, AFailureIsToldOnTheStandardErrorOnlyWhereTheScreenIsNotInSight) {
  folder.Write("MENU.SCR", "menu\x13\x10");
  folder.Write("jobs.cfg", "2\r\nMENU.SCR\r\nMENU.OUT\r\nNNNNN\r\nGONE.SCR\r\nX\r\nNNNNN\r\n");
  const std::string line = "qn_conv: job 2: cannot open the source \"GONE.SCR\": No such file or "
                           "directory";
  int status = -1;
  // The terminal shows it once, below the screen, wherever the standard
  // error goes.
  const Screens onTheScreen = RunInWindow("jobs.cfg", status);
  EXPECT_EQ(status, 2);
  const auto rows = Lines(onTheScreen.text);
  EXPECT_EQ(std::count(rows.begin(), rows.end(), line), 1) << onTheScreen.text;
  EXPECT_NE(onTheScreen.text.find("Input file GONE.SCRnot present.  Aborting!"), std::string::npos)
      << onTheScreen.text;

  const Screens errorsToAFile = RunInWindow("jobs.cfg 2>errors", status);
  EXPECT_EQ(status, 2);
  EXPECT_EQ(errorsToAFile.text, onTheScreen.text);
  EXPECT_EQ(errorsToAFile.withColours, onTheScreen.withColours);
  EXPECT_EQ(folder.Read("errors"), line + "\n");

  // The screen goes to a log; the terminal still shows the standard error.
  const Screens logToAFile = RunInWindow("jobs.cfg >log", status);
  EXPECT_EQ(status, 2);
  const auto logRows = Lines(logToAFile.text);
  ASSERT_FALSE(logRows.empty());
  EXPECT_EQ(logRows.front(), line) << logToAFile.text;
  EXPECT_NE(folder.Read("log").find("\nInput file GONE.SCRnot present.  Aborting!\n"),
            std::string::npos);
}

TEST_F(TerminalWindow, CompleteRunEndsWithTheNoticeBoxItsOutcomeAndTheShellBelowIt) {
  folder.Write("MENU.SCR", "menu\x13\x10");
  folder.Write("jobs.cfg", "1\r\nMENU.SCR\r\nMENU.OUT\r\nNNNNN\r\n");
  int status = -1;
  const auto rows = Lines(RunInWindow("jobs.cfg", status, {.after = "SHELL"}).text);
  EXPECT_EQ(status, 0);
  ASSERT_GE(rows.size(), 11U);
  EXPECT_EQ(rows[0].rfind("╔═══", 0), 0U);
  EXPECT_EQ(rows[5].rfind("║ like to assist", 0), 0U) << rows[5];
  EXPECT_EQ(rows[8].rfind("╚═══", 0), 0U);
  EXPECT_EQ(rows[9], "qn_conv: jobs.cfg: 1 of 1 job converted (exit status 0)");
  EXPECT_EQ(rows[10], "SHELL");
  for (std::size_t row = 11; row < rows.size(); ++row) {
    EXPECT_EQ(rows[row], "") << row;
  }
  EXPECT_EQ(folder.Read("MENU.OUT"), "menu");
}

// The foreground colour (an SGR number) in effect where the text starts in a
// row captured with its colour sequences; 39 is the terminal's own.
int ForegroundAt(const std::string& row, const std::string& text) {
  const std::size_t end = row.find(text);
  int foreground = 39;
  for (std::size_t at = row.find("\x1b["); at < end; at = row.find("\x1b[", at + 1)) {
    std::size_t cursor = at + 2;
    for (;;) {
      const std::size_t stop = row.find_first_of(";m", cursor);
      const int number = std::atoi(row.substr(cursor, stop - cursor).c_str());
      if (number == 0 || number == 39) {
        foreground = 39;
      } else if ((number >= 30 && number <= 37) || (number >= 90 && number <= 97)) {
        foreground = number;
      }
      if (stop == std::string::npos || row[stop] == 'm') {
        break;
      }
      cursor = stop + 1;
    }
  }
  return foreground;
}

// The foreground colour where the text starts in a row of the capture,
// with the colours the rows above it leave in effect: the capture sends a
// colour only where it changes.
int ForegroundInRow(const std::vector<std::string>& coloured, std::size_t row,
                    const std::string& text) {
  std::string upToText;
  for (std::size_t above = 0; above < row; ++above) {
    upToText += coloured[above];
  }
  upToText += coloured[row].substr(0, coloured[row].find(text));
  return ForegroundAt(upToText + "\x01", "\x01");
}

// A run by hand ends saying how: below the screen, which stays as the design
// draws it, the failure's line once and the outcome line, in light grey;
// then the shell.
struct EndCase {
  const char* name;
  // The job file; none where it is missing.
  std::string jobFile;
  int exitStatus;
  // The screen's last row with text, counted from 0, and what it shows.
  std::size_t lastRow;
  std::string lastRowText;
  // The row the cursor is left on, where the new lines begin; the rows
  // between stay blank.
  std::size_t firstBelow;
  // What follows from there, each line as long as the run wrote it.
  std::vector<std::string> below;
};

// The terminal's rows for a line of text: it wraps at the 80th column.
std::vector<std::string> RowsOf(const std::string& line) {
  std::vector<std::string> rows;
  for (std::size_t at = 0; at < line.size(); at += 80) {
    rows.push_back(line.substr(at, 80));
  }
  return rows;
}

class RunEnd : public TerminalWindow, public ::testing::WithParamInterface<EndCase> {};

TEST_P(RunEnd, IsToldBelowTheScreenInLightGrey) {
  const EndCase& c = GetParam();
  folder.Write("MENU.SCR", "menu\x13\x10");
  if (!c.jobFile.empty()) {
    folder.Write("jobs.cfg", c.jobFile);
  }
  int status = -1;
  const Screens screens = RunInWindow("jobs.cfg", status, {.after = "SHELL"});
  EXPECT_EQ(status, c.exitStatus);
  const auto rows = Lines(screens.text);
  const auto coloured = Lines(screens.withColours);
  ASSERT_GT(rows.size(), c.lastRow) << screens.text;
  EXPECT_EQ(rows[0].rfind("╔═══", 0), 0U) << screens.text;
  EXPECT_EQ(rows[1],
            "║            Quillon! v2.61 (OPEN HOUSE)  Screen Conversion Utility           ║");
  EXPECT_EQ(rows[c.lastRow], c.lastRowText) << screens.text;
  std::vector<std::string> expected;
  for (const std::string& line : c.below) {
    const std::vector<std::string> each = RowsOf(line);
    expected.insert(expected.end(), each.begin(), each.end());
  }
  expected.emplace_back("SHELL");
  ASSERT_GE(rows.size(), c.firstBelow + expected.size()) << screens.text;
  ASSERT_EQ(coloured.size(), rows.size());
  for (std::size_t row = c.lastRow + 1; row < c.firstBelow; ++row) {
    EXPECT_EQ(rows[row], "") << row;
  }
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const std::size_t row = c.firstBelow + i;
    EXPECT_EQ(rows[row], expected[i]) << screens.text;
    EXPECT_EQ(ForegroundInRow(coloured, row, expected[i]), i + 1 < expected.size() ? 37 : 39)
        << coloured[row];
  }
  for (std::size_t row = c.firstBelow + expected.size(); row < rows.size(); ++row) {
    EXPECT_EQ(rows[row], "") << row;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Runs, RunEnd,
    ::testing::Values(
        EndCase{"Complete",
                "1\r\nMENU.SCR\r\nMENU.OUT\r\nNNNNN\r\n",
                0,
                8,
                "╚" +
                    [] {
                      std::string edge;
                      for (int i = 0; i < 77; ++i) {
                        edge += "═";
                      }
                      return edge;
                    }() +
                    "╝",
                9,
                {"qn_conv: jobs.cfg: 1 of 1 job converted (exit status 0)"}},
        EndCase{"MissingSource",
                "2\r\nMENU.SCR\r\nMENU.OUT\r\nNNNNN\r\nGONE.SCR\r\nX\r\nNNNNN\r\n",
                2,
                7,
                "Processing MENU.SCRInput file GONE.SCRnot present.  Aborting!",
                8,
                {"qn_conv: job 2: cannot open the source \"GONE.SCR\": No such file or directory",
                 "qn_conv: jobs.cfg: 1 of 2 jobs converted; stopped at job 2 (exit status 2)"}},
        EndCase{"Report",
                "1\r\nMENU.SCR\r\nno_folder/OUT\r\nNNNNN\r\n",
                3,
                7,
                "Processing MENU.SCRRuntime error 003 at 0002:0020.",
                8,
                {"qn_conv: job 1: cannot create \"no_folder/OUT\" in its folder \"no_folder/\": No "
                 "such file or directory (Runtime error 003 at 0002:0020)",
                 "qn_conv: jobs.cfg: 0 of 1 job converted; stopped at job 1 (exit status 3)"}},
        EndCase{"MissingJobFile",
                "",
                2,
                6,
                "Configuration file does not exist.  Aborting!",
                8,
                {"qn_conv: cannot open the job file \"jobs.cfg\": No such file or directory",
                 "qn_conv: jobs.cfg: no job converted; stopped before the first job (exit status "
                 "2)"}}),
    [](const auto& tested) { return std::string(tested.param.name); });

// Below the screen, as a run that ends by itself says how it ended, in the
// terminal's own colours, which the signal gives back first.
TEST_F(TerminalWindow, InterruptedRunSaysSoBelowTheScreenAndGivesTheShellItsColoursBack) {
  if (!HaveStrace()) {
    GTEST_SKIP() << "strace is not installed; .ci/run installs it";
  }
  folder.Write("MENU.SCR", std::string(1000, 'm') + "\x13\x10");
  folder.Write("jobs.cfg", "1\r\nMENU.SCR\r\nMENU.SCR\r\nNNNNN\r\n");
  // Ctrl-C, as the terminal sends it, once the temporary file is there and
  // complete, as it is flushed.
  int status = -1;
  const Screens screens =
      RunInWindow("jobs.cfg", status,
                  {.before = "strace -o /dev/null -E '" + LeakCheckOffUnderPtrace() +
                             "' -e inject=fsync:signal=INT:when=1",
                   .after = "SHELL"});
  // strace on a terminal keeps SIGINT for itself and cannot pass the end
  // by the signal on; the interruption tests check that end without it.
  const auto rows = Lines(screens.text);
  const auto coloured = Lines(screens.withColours);
  ASSERT_GE(rows.size(), 10U) << screens.text;
  ASSERT_EQ(coloured.size(), rows.size());
  EXPECT_EQ(rows[7], "Processing MENU.SCR");
  EXPECT_EQ(ForegroundAt(coloured[7], "MENU.SCR"), 93) << coloured[7];
  const std::string interrupted = "qn_conv: jobs.cfg: 0 of 1 job converted; stopped at job 1 by "
                                  "SIGINT";
  EXPECT_EQ(rows[8], interrupted) << screens.text;
  EXPECT_EQ(ForegroundInRow(coloured, 8, interrupted), 39) << coloured[8];
  EXPECT_EQ(rows[9], "SHELL") << screens.text;
  EXPECT_EQ(ForegroundInRow(coloured, 9, "SHELL"), 39) << coloured[9];
  EXPECT_EQ(folder.Read("MENU.SCR"), std::string(1000, 'm') + "\x13\x10");
  EXPECT_FALSE(folder.Has("MENU.000"));
}

// Ctrl-C typed while the run waits for its job file's next job (a pipe
// that holds it back): the run ends by the signal, as the shell shows it,
// and says so below the screen.
TEST_F(TerminalWindow, CtrlCEndsTheRunSayingSoBelowTheScreen) {
  folder.Write("MENU.SCR", "menu\x13\x10");
  ASSERT_EQ(::mkfifo((folder / "jobs.cfg").c_str(), 0600), 0);
  // Held open for reading and writing, the pipe never ends and never
  // blocks the test.
  const int jobs = ::open((folder / "jobs.cfg").c_str(), O_RDWR);
  ASSERT_GE(jobs, 0);
  const std::string firstJob = "2\r\nMENU.SCR\r\nMENU.OUT\r\nNNNNN\r\n";
  ASSERT_EQ(::write(jobs, firstJob.data(), firstJob.size()), static_cast<ssize_t>(firstJob.size()));
  int status = -1;
  const Screens screens = RunInWindow(
      "jobs.cfg", status, {.after = "SHELL", .interruptOnceShown = "Processing MENU.SCR"});
  ::close(jobs);
  EXPECT_EQ(status, 128 + SIGINT);
  const auto rows = Lines(screens.text);
  ASSERT_GE(rows.size(), 10U) << screens.text;
  // The terminal may echo the Ctrl-C where the cursor stands.
  EXPECT_EQ(rows[7].rfind("Processing MENU.SCR", 0), 0U) << screens.text;
  EXPECT_EQ(rows[8], "qn_conv: jobs.cfg: 1 of 2 jobs converted; stopped at job 2 by SIGINT")
      << screens.text;
  EXPECT_EQ(rows[9], "SHELL") << screens.text;
  EXPECT_EQ(folder.Read("MENU.OUT"), "menu");
}

// -q on a terminal: the plain lines in place of the screen, which is neither
// cleared nor drawn, and no colour; a failure says why, as the screen would.
struct QuietTerminalCase {
  const char* name;
  std::string jobFile;
  int exitStatus;
  std::vector<std::string> rows;
};

class QuietTerminal : public TerminalWindow,
                      public ::testing::WithParamInterface<QuietTerminalCase> {};

TEST_P(QuietTerminal, ShowsThePlainLinesInPlaceOfTheScreen) {
  const QuietTerminalCase& c = GetParam();
  folder.Write("MENU.SCR", "menu\x13\x10");
  folder.Write("jobs.cfg", c.jobFile);
  for (const char* option : {"-q", "--quiet"}) {
    int status = -1;
    const Screens screens = RunInWindow(std::string(option) + " jobs.cfg", status,
                                        {.before = "echo BEFORE;", .after = "SHELL"});
    EXPECT_EQ(status, c.exitStatus) << option;
    std::vector<std::string> rows = Lines(screens.text);
    while (!rows.empty() && rows.back().empty()) {
      rows.pop_back();
    }
    std::vector<std::string> expected = {"BEFORE"};
    expected.insert(expected.end(), c.rows.begin(), c.rows.end());
    expected.emplace_back("SHELL");
    EXPECT_EQ(rows, expected) << option << "\n" << screens.text;
    EXPECT_EQ(screens.withColours.find("\x1b["), std::string::npos) << screens.withColours;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Runs, QuietTerminal,
    ::testing::Values(
        QuietTerminalCase{"Complete",
                          "2\r\nMENU.SCR\r\nMENU.OUT\r\nNNNNN\r\nMENU.SCR\r\nMENU.TWO\r\nNNNNN\r\n",
                          0,
                          {"Processing MENU.SCR", "Processing MENU.SCR",
                           "qn_conv: jobs.cfg: 2 of 2 jobs converted (exit status 0)"}},
        QuietTerminalCase{
            "MissingSource",
            "2\r\nMENU.SCR\r\nMENU.OUT\r\nNNNNN\r\nGONE.SCR\r\nX\r\nNNNNN\r\n",
            2,
            {"Processing MENU.SCR", "Input file GONE.SCRnot present.  Aborting!",
             "qn_conv: job 2: cannot open the source \"GONE.SCR\": No such file or directory",
             "qn_conv: jobs.cfg: 1 of 2 jobs converted; stopped at job 2 (exit status 2)"}}),
    [](const auto& tested) { return std::string(tested.param.name); });

// With --keep-going each failed job's line waits below the screen until the
// screen is done, and comes before the outcome line, in light grey; the
// standard error elsewhere gets each as the job fails.
TEST_F(TerminalWindow, AKeepGoingRunTellsEachFailedJobBelowTheScreen) {
  folder.Write("MENU.SCR", "menu\x13\x10");
  folder.Write("jobs.cfg", "3\r\nGONE.SCR\r\nX\r\nNNNNN\r\nMENU.SCR\r\nno_folder/OUT\r\nNNNNN\r\n"
                           "MENU.SCR\r\nMENU.OUT\r\nNNNNN\r\n");
  const std::vector<std::string> failures = {
      "qn_conv: job 1: cannot open the source \"GONE.SCR\": No such file or directory",
      "qn_conv: job 2: cannot create \"no_folder/OUT\" in its folder \"no_folder/\": No such "
      "file or directory (Runtime "
      "error 003 at 0002:0020)"};
  std::vector<std::string> below;
  for (const std::string& line :
       {failures[0], failures[1],
        std::string("qn_conv: jobs.cfg: 1 of 3 jobs converted; jobs 1 and 2 failed (exit status "
                    "2)")}) {
    const std::vector<std::string> each = RowsOf(line);
    below.insert(below.end(), each.begin(), each.end());
  }
  for (const char* errors : {"", " 2>errors"}) {
    int status = -1;
    const Screens screens =
        RunInWindow(std::string("--keep-going jobs.cfg") + errors, status, {.after = "SHELL"});
    EXPECT_EQ(status, 2) << errors;
    const auto rows = Lines(screens.text);
    const auto coloured = Lines(screens.withColours);
    ASSERT_GE(rows.size(), 10 + below.size()) << screens.text;
    ASSERT_EQ(coloured.size(), rows.size());
    EXPECT_EQ(rows[5].rfind("║ like to assist", 0), 0U) << screens.text;
    EXPECT_EQ(rows[8].rfind("╚═══", 0), 0U) << screens.text;
    for (std::size_t i = 0; i < below.size(); ++i) {
      EXPECT_EQ(rows[9 + i], below[i]) << screens.text;
      EXPECT_EQ(ForegroundInRow(coloured, 9 + i, below[i]), 37) << coloured[9 + i];
    }
    EXPECT_EQ(rows[9 + below.size()], "SHELL") << screens.text;
    EXPECT_EQ(folder.Read("MENU.OUT"), "menu");
  }
  EXPECT_EQ(folder.Read("errors"), failures[0] + "\n" + failures[1] + "\n");
}

// Before the notice box clears it, the screen shows a failure where a
// stopping one would stand, and the next job's status line on row 8 as
// ever, over the start of what the failure left there.
TEST_F(TerminalWindow, AKeepGoingRunDrawsTheNextJobOnRowEight) {
  folder.Write("MENU.SCR", "menu\x13\x10");
  folder.Write("NEWS.SCR", "news\x13\x10");
  ASSERT_EQ(::mkfifo((folder / "jobs.cfg").c_str(), 0600), 0);
  const int jobs = ::open((folder / "jobs.cfg").c_str(), O_RDWR);
  ASSERT_GE(jobs, 0);
  const std::string firstJobs =
      "3\r\nMENU.SCR\r\nno_folder/OUT\r\nNNNNN\r\nNEWS.SCR\r\nNEWS.OUT\r\nNNNNN\r\n";
  ASSERT_EQ(::write(jobs, firstJobs.data(), firstJobs.size()),
            static_cast<ssize_t>(firstJobs.size()));
  int status = -1;
  const Screens screens = RunInWindow("--keep-going jobs.cfg", status,
                                      {.after = "SHELL", .interruptOnceShown = "NEWS.SCR"});
  ::close(jobs);
  EXPECT_EQ(status, 128 + SIGINT);
  const auto rows = Lines(screens.text);
  ASSERT_GE(rows.size(), 11U) << screens.text;
  // The terminal may echo the Ctrl-C where the cursor stands, after the
  // second status line.
  const std::string reportsEnd = "error 003 at 0002:0020.";
  ASSERT_GT(rows[7].size(), reportsEnd.size()) << screens.text;
  EXPECT_EQ(rows[7].rfind("Processing NEWS.SCR", 0), 0U) << screens.text;
  EXPECT_EQ(rows[7].substr(rows[7].size() - reportsEnd.size()), reportsEnd) << screens.text;
  // A signal names the failed jobs in its own line; the lines of the
  // failures wait for an end that does not come.
  const std::vector<std::string> interrupted =
      RowsOf("qn_conv: jobs.cfg: 1 of 3 jobs converted; job 1 failed; stopped at job 3 by SIGINT");
  ASSERT_EQ(interrupted.size(), 2U);
  EXPECT_EQ(rows[8], interrupted[0]) << screens.text;
  EXPECT_EQ(rows[9], interrupted[1]) << screens.text;
  EXPECT_EQ(rows[10], "SHELL") << screens.text;
  EXPECT_EQ(screens.text.find("qn_conv: job 1:"), std::string::npos) << screens.text;
  EXPECT_EQ(folder.Read("NEWS.OUT"), "news");
}

TEST_F(TerminalWindow, NarrowWindowGetsThePlainLogAndTheShellAFreshLine) {
  folder.Write("MENU.SCR", "menu\x13\x10");
  folder.Write("jobs.cfg", "1\r\nMENU.SCR\r\nMENU.OUT\r\nNNNNN\r\n");
  int status = -1;
  const Screens screens =
      RunInWindow("jobs.cfg", status, {.after = "SHELL", .columns = 60, .rows = 20});
  EXPECT_EQ(status, 0);
  const auto rows = Lines(screens.text);
  // Nothing is drawn by position: the job's line and the shell start lines
  // of their own, and the boxes are drawn to the window's width, so that no
  // line of them wraps.
  EXPECT_NE(std::find(rows.begin(), rows.end(), "Processing MENU.SCR"), rows.end()) << screens.text;
  EXPECT_NE(std::find(rows.begin(), rows.end(),
                      "║    Quillon! v2.61 (OPEN HOUSE)  Screen Conversion Utility║"),
            rows.end())
      << screens.text;
  for (const std::string& row : rows) {
    if (row.rfind("╔", 0) == 0 || row.rfind("║", 0) == 0 || row.rfind("╚", 0) == 0) {
      EXPECT_TRUE(row.ends_with("╗") || row.ends_with("║") || row.ends_with("╝")) << row;
    }
  }
  EXPECT_NE(std::find(rows.begin(), rows.end(), "SHELL"), rows.end()) << screens.text;
  EXPECT_EQ(screens.withColours.find("\x1b["), std::string::npos) << screens.withColours;
  EXPECT_EQ(folder.Read("MENU.OUT"), "menu");
}

TEST_F(TerminalWindow, NoColorDrawsTheSameScreenWithoutColours) {
  folder.Write("MENU.SCR", "menu\x13\x10");
  folder.Write("jobs.cfg", "1\r\nMENU.SCR\r\nMENU.OUT\r\nNNNNN\r\n");
  int status = -1;
  const Screens coloured = RunInWindow("jobs.cfg", status);
  const Screens plain = RunInWindow("jobs.cfg", status, {.before = "NO_COLOR=1"});
  EXPECT_EQ(status, 0);
  EXPECT_EQ(plain.text, coloured.text);
  EXPECT_NE(coloured.withColours.find("\x1b[44m"), std::string::npos);
  EXPECT_EQ(plain.withColours.find("\x1b["), std::string::npos) << plain.withColours;
}

TEST_F(TerminalWindow, LocaleWithoutUtf8GetsOnlyWhatItsCharacterSetHas) {
  folder.Write("MENU.SCR", "menu\x13\x10");
  const std::string name = "MEN\x82.SCR"; // an e with an acute accent in code page 437
  folder.Write(name, "x");
  folder.Write("jobs.cfg",
               "2\r\nMENU.SCR\r\nMENU.OUT\r\nNNNNN\r\n" + name + "\r\nX.OUT\r\nNNNNN\r\n");
  int status = -1;
  const Screens screens = RunInWindow("jobs.cfg", status, {.before = "LC_ALL=C"});
  EXPECT_EQ(status, 0);
  const auto rows = Lines(screens.text);
  ASSERT_GE(rows.size(), 9U);
  const std::string edge = std::string(1, '+').append(77, '=').append(1, '+');
  EXPECT_EQ(rows[0], edge);
  EXPECT_EQ(rows[1],
            "|            Quillon! v2.61 (OPEN HOUSE)  Screen Conversion Utility           |");
  EXPECT_EQ(rows[8], edge);
  for (const char c : screens.text) {
    EXPECT_LT(static_cast<unsigned char>(c), 0x80) << screens.text;
  }
}

} // namespace
} // namespace qn::testing
