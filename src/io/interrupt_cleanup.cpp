#include "io/interrupt_cleanup.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <unistd.h>

#include "io/ending_signals.h"
#include "io/interrupt_log_line.h"
#include "io/own_files_only.h"
#include "io/still_the_same_file.h"

namespace qn {

namespace {

// A signal handler can only reach what is global; this is all it reads, and
// it is written only with the signals held back or before it is armed.
struct UnfinishedFile {
  int folderFd = -1;
  std::array<char, 256> leaf{};
  FileIdentity identity;
};
UnfinishedFile unfinished;
volatile std::sig_atomic_t unfinishedMarked = 0;

struct TerminalReset {
  int fd = -1;
  std::array<char, 16> bytes{};
  std::size_t length = 0;
};
TerminalReset terminalReset;

extern "C" void OnInterrupt(int signalNumber) {
  const int savedErrno = errno;
  if (unfinishedMarked != 0) {
    RemoveIfStillOurs(unfinished.folderFd, unfinished.leaf.data(), unfinished.identity);
  }
  if (terminalReset.length > 0) {
    [[maybe_unused]] const ssize_t ignored =
        ::write(terminalReset.fd, terminalReset.bytes.data(), terminalReset.length);
  }
  WriteInterruptLines(signalNumber);
  // Every other ending signal stays held back while this runs, so a second
  // Ctrl-C cannot cut the cleanup short; this one then ends the process by
  // its own default action, as a shell expects.
  struct sigaction byDefault {};
  byDefault.sa_handler = SIG_DFL;
  ::sigaction(signalNumber, &byDefault, nullptr);
  sigset_t self;
  sigemptyset(&self);
  sigaddset(&self, signalNumber);
  ::sigprocmask(SIG_UNBLOCK, &self, nullptr);
  ::raise(signalNumber);
  errno = savedErrno;
}

sigset_t InterruptSet() {
  sigset_t set;
  sigemptyset(&set);
  ForEachEndingSignal([&](int signalNumber) { sigaddset(&set, signalNumber); });
  return set;
}

// Whether the handlers are in place: they are installed when first needed.
bool handlersInstalled = false;

// Some fifty system calls, so they are spent only on runs that need them:
// until a temporary file exists or the terminal's colours change, a signal
// ending the run by its default action leaves nothing behind.
void InstallHandlersOnce() {
  if (handlersInstalled) {
    return;
  }
  handlersInstalled = true;
  const sigset_t all = InterruptSet();
  ForEachEndingSignal([&](int signalNumber) {
    // Only a signal left to its default: one ignored when the run started
    // (nohup, a background job) stays ignored, and one that a tool such as
    // a sanitizer caught first stays with it.
    struct sigaction previous {};
    if (::sigaction(signalNumber, nullptr, &previous) != 0 || previous.sa_handler != SIG_DFL ||
        (previous.sa_flags & SA_SIGINFO) != 0) {
      return;
    }
    struct sigaction action {};
    action.sa_handler = OnInterrupt;
    // One interruption at a time: every other waits until the first has
    // cleaned up and ended the process.
    action.sa_mask = all;
    ::sigaction(signalNumber, &action, nullptr);
  });
}

} // namespace

void FailWritesPastTheFileSizeLimit() {
  std::signal(SIGXFSZ, SIG_IGN);
}

void ResetTerminalOnInterrupt(int fd, std::string_view sequence) {
  const InterruptsHeld held;
  InstallHandlersOnce();
  terminalReset.fd = fd;
  terminalReset.length = std::min(sequence.size(), terminalReset.bytes.size());
  std::copy_n(sequence.begin(), terminalReset.length, terminalReset.bytes.begin());
}

void EndLogOnInterrupt(int fd, std::string_view line) {
  InstallHandlersOnce();
  PrepareInterruptLogLine(fd, line);
}

void TellFailureOnInterrupt(int fd, std::string_view line) {
  InstallHandlersOnce();
  PrepareInterruptFailureLine(fd, line);
}

void MarkUnfinished(int folderFd, std::string_view leaf, const FileIdentity& identity) {
  const InterruptsHeld held;
  InstallHandlersOnce();
  if (leaf.size() >= unfinished.leaf.size()) {
    return;
  }
  unfinished.folderFd = folderFd;
  unfinished.leaf.fill('\0');
  std::copy(leaf.begin(), leaf.end(), unfinished.leaf.begin());
  unfinished.identity = identity;
  unfinishedMarked = 1;
}

void ClearUnfinished() {
  const InterruptsHeld held;
  unfinishedMarked = 0;
}

InterruptsHeld::InterruptsHeld() {
  const sigset_t set = InterruptSet();
  ::sigprocmask(SIG_BLOCK, &set, &previous_);
}

InterruptsHeld::~InterruptsHeld() {
  ::sigprocmask(SIG_SETMASK, &previous_, nullptr);
}

} // namespace qn
