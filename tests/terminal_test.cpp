#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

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

// Runs the program in a real 80x25 terminal window and reads the screen.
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

  std::string Tmux() const { return "TERM=xterm tmux -S '" + socket_ + "' -f /dev/null"; }

  struct Screens {
    std::string text;
    std::string withColours;
  };

  // Returns the screen once the program has ended, as text and with its
  // colour sequences, and the exit status through the argument.
  Screens RunInWindow(const std::string& arguments, int& status) {
    const std::string statusFile = (folder / "status").string();
    const std::string command = "cd '" + folder.Path().string() + "' && '" QN_CONV_PATH "' " +
                                arguments + "; echo $? > '" + statusFile + "'; sleep 60";
    Capture(Tmux() + " new-session -d -x 80 -y 25 -s qn \"" + command + "\"");
    for (int i = 0; i < 200 && !folder.Has("status"); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    status = folder.Has("status") ? std::atoi(folder.Read("status").c_str()) : -1;
    Screens screens{Capture(Tmux() + " capture-pane -p -t qn"),
                    Capture(Tmux() + " capture-pane -p -e -t qn")};
    Capture(Tmux() + " kill-session -t qn");
    std::filesystem::remove(folder / "status");
    return screens;
  }

  TempFolder folder;
  std::string socket_;
};

TEST_F(TerminalWindow, ShowsTitleBoxAndStatusLineOnRowEightInItsColours) {
  folder.Write("MENU.SCR", "menu\x13\x10");
  folder.Write("jobs.cfg", "2\r\nMENU.SCR\r\nMENU.OUT\r\nNNNNN\r\nGONE.SCR\r\nX\r\nNNNNN\r\n");
  int status = -1;
  Screens screens = RunInWindow("jobs.cfg", status);
  EXPECT_EQ(status, 0);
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

TEST_F(TerminalWindow, CompleteRunEndsWithTheNoticeBoxAndTheShellBelowIt) {
  folder.Write("MENU.SCR", "menu\x13\x10");
  folder.Write("jobs.cfg", "1\r\nMENU.SCR\r\nMENU.OUT\r\nNNNNN\r\n");
  int status = -1;
  const auto rows = Lines(RunInWindow("jobs.cfg", status).text);
  EXPECT_EQ(status, 0);
  ASSERT_GE(rows.size(), 9U);
  EXPECT_EQ(rows[0].rfind("╔═══", 0), 0U);
  EXPECT_EQ(rows[5].rfind("║ like to assist", 0), 0U) << rows[5];
  EXPECT_EQ(rows[8].rfind("╚═══", 0), 0U);
  for (std::size_t row = 9; row < rows.size(); ++row) {
    EXPECT_EQ(rows[row], "") << row;
  }
  EXPECT_EQ(folder.Read("MENU.OUT"), "menu");
}

} // namespace
} // namespace qn::testing
