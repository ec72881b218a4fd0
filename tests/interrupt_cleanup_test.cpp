#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <stdexcept>
#include <string>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "io/interrupts.h"
#include "io/own_files_only.h"
#include "temp_folder.h"

namespace qn::testing {
namespace {

// The handler ends the process, so each case runs in a child of its own:
// this is how the child ended. It dumps no core, and never returns into
// the test; one that stops is killed.
int StatusOfChild(const std::function<void()>& body) {
  const pid_t child = ::fork();
  if (child == 0) {
    ::prctl(PR_SET_DUMPABLE, 0);
    body();
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(child, &status, WUNTRACED);
  if (WIFSTOPPED(status)) {
    ::kill(child, SIGKILL);
    ::waitpid(child, &status, 0);
  }
  return status;
}

bool EndedBy(int status, int signalNumber) {
  return WIFSIGNALED(status) && WTERMSIG(status) == signalNumber;
}

std::string Describe(int status) {
  if (WIFSIGNALED(status)) {
    return std::string("ended by ") + ::strsignal(WTERMSIG(status));
  }
  return "exited with " + std::to_string(WEXITSTATUS(status));
}

// As the run finds a signal that its caller left alone, whatever this test
// process inherited.
void LeaveToItsDefault(int signalNumber) {
  std::signal(signalNumber, SIG_DFL);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, signalNumber);
  ::sigprocmask(SIG_UNBLOCK, &set, nullptr);
}

// Every signal a program may catch whose default action ends the process,
// found by letting each act on a child; SIGPIPE and SIGXFSZ, which the run
// ignores on purpose, are left out.
std::vector<int> SignalsThatEndAProcess() {
  std::vector<int> ending;
  for (int number = 1; number <= SIGRTMAX; ++number) {
    struct sigaction current {};
    if (number == SIGKILL || number == SIGSTOP || number == SIGPIPE || number == SIGXFSZ ||
        ::sigaction(number, nullptr, &current) != 0) {
      continue;
    }
    const int status = StatusOfChild([number] {
      LeaveToItsDefault(number);
      ::raise(number);
    });
    if (EndedBy(status, number)) {
      ending.push_back(number);
    }
  }
  return ending;
}

// Marks the file under the name in the folder as the job's unfinished
// file; the folder's handle stays open for the child's life.
void MarkAsUnfinished(const TempFolder& folder, const std::string& leaf) {
  const int folderFd = ::open(folder.Path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  struct stat made {};
  if (folderFd < 0 || ::fstatat(folderFd, leaf.c_str(), &made, AT_SYMLINK_NOFOLLOW) != 0) {
    ::_exit(99);
  }
  MarkUnfinished(folderFd, leaf, IdentityOf(made));
}

TEST(InterruptCleanup, EveryEndingSignalRemovesTheUnfinishedFileAndEndsByIt) {
  const std::vector<int> ending = SignalsThatEndAProcess();
  // The twenty named ones and every real-time one at least.
  ASSERT_GE(ending.size(), static_cast<std::size_t>(20 + SIGRTMAX - SIGRTMIN + 1));
  for (const int number : ending) {
    TempFolder folder;
    folder.Write("MENU.000", "unfinished");
    const int status = StatusOfChild([&] {
      LeaveToItsDefault(number);
      MarkAsUnfinished(folder, "MENU.000");
      InstallInterruptHandlers();
      ::raise(number);
    });
    EXPECT_TRUE(EndedBy(status, number)) << number << ": " << Describe(status);
    EXPECT_FALSE(folder.Has("MENU.000")) << number << " (" << ::strsignal(number) << ")";
  }
}

// What happens to the name between the mark and the signal.
enum class Meanwhile { Nothing, Cleared, RenamedAwayAndReplaced };

struct NameCase {
  const char* name;
  Meanwhile meanwhile;
  bool removed;
};

class MarkedName : public ::testing::TestWithParam<NameCase> {};

// Only the file the run made goes, and only while the name still denotes
// it: somebody else's file put under the name stays, and so does the one
// moved away.
TEST_P(MarkedName, GoesOnlyWhileItIsTheRunsUnfinishedFile) {
  const NameCase& c = GetParam();
  TempFolder folder;
  folder.Write("MENU.000", "unfinished");
  const int status = StatusOfChild([&] {
    LeaveToItsDefault(SIGTERM);
    MarkAsUnfinished(folder, "MENU.000");
    if (c.meanwhile == Meanwhile::Cleared) {
      ClearUnfinished();
    } else if (c.meanwhile == Meanwhile::RenamedAwayAndReplaced) {
      std::filesystem::rename(folder / "MENU.000", folder / "MOVED");
      folder.Write("MENU.000", "somebody else's");
    }
    InstallInterruptHandlers();
    ::raise(SIGTERM);
  });
  EXPECT_TRUE(EndedBy(status, SIGTERM)) << Describe(status);
  EXPECT_EQ(folder.Has("MENU.000"), !c.removed);
  if (c.meanwhile == Meanwhile::RenamedAwayAndReplaced) {
    EXPECT_EQ(folder.Read("MENU.000"), "somebody else's");
    EXPECT_EQ(folder.Read("MOVED"), "unfinished");
  }
}

INSTANTIATE_TEST_SUITE_P(Names, MarkedName,
                         ::testing::Values(NameCase{"Unchanged", Meanwhile::Nothing, true},
                                           NameCase{"Cleared", Meanwhile::Cleared, false},
                                           NameCase{"RenamedAwayAndReplaced",
                                                    Meanwhile::RenamedAwayAndReplaced, false}),
                         [](const auto& tested) { return std::string(tested.param.name); });

// A job has two unfinished names at most: the file it creates, and under
// --backup the screen's link of the run's own until the rename. Both go; a
// third is a fault of the program, refused as it is marked, and its clear,
// as the refused file goes, leaves the first two marked.
TEST(InterruptCleanup, ThirdUnfinishedNameIsRefusedAndTheFirstTwoStayMarked) {
  TempFolder folder;
  folder.Write("MENU.000", "unfinished");
  folder.Write("MENU.BBS~.qn_conv-0000000001", "a link of the screen");
  folder.Write("NEWS.OUT", "unfinished too");
  const int status = StatusOfChild([&] {
    LeaveToItsDefault(SIGTERM);
    MarkAsUnfinished(folder, "MENU.000");
    MarkAsUnfinished(folder, "MENU.BBS~.qn_conv-0000000001");
    try {
      MarkAsUnfinished(folder, "NEWS.OUT");
      ::_exit(3);
    } catch (const std::length_error&) {
    }
    ClearUnfinished();
    InstallInterruptHandlers();
    ::raise(SIGTERM);
  });
  EXPECT_TRUE(EndedBy(status, SIGTERM)) << Describe(status);
  EXPECT_FALSE(folder.Has("MENU.000"));
  EXPECT_FALSE(folder.Has("MENU.BBS~.qn_conv-0000000001"));
  EXPECT_TRUE(folder.Has("NEWS.OUT"));
}

// A signal ignored when the run starts (nohup ignores the hangup, a shell
// Ctrl-C and Ctrl-\ for a background job) stays ignored: the run goes on.
TEST(InterruptCleanup, SignalIgnoredAtTheStartStaysIgnored) {
  for (const int number : {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGRTMIN + 1}) {
    TempFolder folder;
    folder.Write("MENU.000", "unfinished");
    const int status = StatusOfChild([&] {
      LeaveToItsDefault(number);
      std::signal(number, SIG_IGN);
      MarkAsUnfinished(folder, "MENU.000");
      InstallInterruptHandlers();
      ::raise(number);
    });
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << number << ": " << Describe(status);
    EXPECT_TRUE(folder.Has("MENU.000")) << number;
  }
}

// A signal that a tool in the process (a sanitizer) caught before the run
// started stays with it.
TEST(InterruptCleanup, SignalCaughtFirstStaysWithWhoCaughtIt) {
  for (const bool withInfo : {false, true}) {
    TempFolder folder;
    folder.Write("MENU.000", "unfinished");
    const int status = StatusOfChild([&] {
      LeaveToItsDefault(SIGUSR1);
      struct sigaction tools {};
      if (withInfo) {
        tools.sa_sigaction = [](int, siginfo_t*, void*) { ::_exit(7); };
        tools.sa_flags = SA_SIGINFO;
      } else {
        tools.sa_handler = [](int) { ::_exit(7); };
      }
      ::sigaction(SIGUSR1, &tools, nullptr);
      MarkAsUnfinished(folder, "MENU.000");
      InstallInterruptHandlers();
      ::raise(SIGUSR1);
    });
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 7)
        << "SA_SIGINFO " << withInfo << ": " << Describe(status);
    EXPECT_TRUE(folder.Has("MENU.000")) << "SA_SIGINFO " << withInfo;
  }
}

struct SignalNameCase {
  int number;
  std::string name;
};

class PreparedLines : public ::testing::TestWithParam<SignalNameCase> {};

// The terminal's reset, then the log's line and the failure line, each
// naming the signal.
TEST_P(PreparedLines, AreWrittenAfterTheTerminalResetNamingTheSignal) {
  const SignalNameCase& c = GetParam();
  // Until the job under way has its result, and once it has: a signal then
  // must not say the job is still to do, nor before it that it is done.
  for (const bool converted : {false, true}) {
    SCOPED_TRACE(converted ? "once the job's result stands" : "before the job's result");
    TempFolder folder;
    folder.Write("log", "");
    folder.Write("failure", "");
    const int status = StatusOfChild([&] {
      LeaveToItsDefault(c.number);
      const int log = ::open((folder / "log").c_str(), O_WRONLY | O_APPEND);
      const int failure = ::open((folder / "failure").c_str(), O_WRONLY | O_APPEND);
      InstallInterruptHandlers();
      ResetTerminalOnInterrupt(log, "\x1b[0m");
      EndLogOnInterrupt(log, "an older line", "an older line once converted");
      EndLogOnInterrupt(log, "qn_conv: jobs.cfg: 0 of 1 job converted; stopped at job 1",
                        "qn_conv: jobs.cfg: 1 of 1 job converted; stopped after job 1");
      TellFailureOnInterrupt(failure, "qn_conv: \"jobs.cfg\": 0 of 1 job converted",
                             "qn_conv: \"jobs.cfg\": 1 of 1 job converted");
      NoteAJobBegins();
      if (converted) {
        NoteTheJobsResultStands();
      }
      ::raise(c.number);
    });
    EXPECT_TRUE(EndedBy(status, c.number)) << Describe(status);
    EXPECT_EQ(folder.Read("log"),
              "\x1b[0m" +
                  std::string(converted
                                  ? "qn_conv: jobs.cfg: 1 of 1 job converted; stopped after job 1"
                                  : "qn_conv: jobs.cfg: 0 of 1 job converted; stopped at job 1") +
                  " by " + c.name + "\n");
    EXPECT_EQ(folder.Read("failure"),
              std::string(converted ? "qn_conv: \"jobs.cfg\": 1 of 1 job converted"
                                    : "qn_conv: \"jobs.cfg\": 0 of 1 job converted") +
                  " by " + c.name + "\n");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Signals, PreparedLines,
    ::testing::Values(SignalNameCase{SIGTERM, "SIGTERM"}, SignalNameCase{SIGSYS, "SIGSYS"},
                      SignalNameCase{SIGSTKFLT, "SIGSTKFLT"}, SignalNameCase{SIGIO, "SIGIO"},
                      SignalNameCase{SIGRTMIN, "SIGRTMIN+0"},
                      SignalNameCase{SIGRTMAX, "SIGRTMIN+" + std::to_string(SIGRTMAX - SIGRTMIN)}),
    [](const auto& tested) {
      std::string name = tested.param.name;
      std::erase(name, '+');
      return name;
    });

} // namespace
} // namespace qn::testing
