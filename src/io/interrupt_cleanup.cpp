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

const sigset_t& EndingSignalSet() {
  static const sigset_t set = [] {
    sigset_t all;
    sigemptyset(&all);
    ForEachEndingSignal([&](int signalNumber) { sigaddset(&all, signalNumber); });
    return all;
  }();
  return set;
}

// A signal handler can only reach what is global. The name is written
// only with the ending signals held back, so the handler never reads it
// half-written.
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

} // namespace

void InstallInterruptHandlers() {
  // A signal that arrives meanwhile waits until every handler is in place.
  const InterruptsHeld held;
  struct sigaction ours {};
  ours.sa_handler = OnInterrupt;
  // One interruption at a time: every other waits until the first has
  // cleaned up and ended the process.
  ours.sa_mask = EndingSignalSet();
  ForEachEndingSignal([&](int signalNumber) {
    // Only a signal left to its default: one ignored when the run started
    // (nohup, a background job) stays ignored, and one that a tool such as
    // a sanitizer caught first stays with it. So a second call changes
    // nothing.
    struct sigaction previous {};
    if (::sigaction(signalNumber, nullptr, &previous) != 0 || previous.sa_handler != SIG_DFL ||
        (previous.sa_flags & SA_SIGINFO) != 0) {
      return;
    }
    ::sigaction(signalNumber, &ours, nullptr);
  });
}

void FailWritesPastTheFileSizeLimit() {
  std::signal(SIGXFSZ, SIG_IGN);
}

void ResetTerminalOnInterrupt(int fd, std::string_view sequence) {
  const InterruptsHeld held;
  terminalReset.fd = fd;
  terminalReset.length = std::min(sequence.size(), terminalReset.bytes.size());
  std::copy_n(sequence.begin(), terminalReset.length, terminalReset.bytes.begin());
}

void EndLogOnInterrupt(int fd, std::string_view line) {
  PrepareInterruptLogLine(fd, line);
}

void TellFailureOnInterrupt(int fd, std::string_view line) {
  PrepareInterruptFailureLine(fd, line);
}

void MarkUnfinished(int folderFd, std::string_view leaf, const FileIdentity& identity) {
  const InterruptsHeld held;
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
  ::sigprocmask(SIG_BLOCK, &EndingSignalSet(), &previous_);
}

InterruptsHeld::~InterruptsHeld() {
  ::sigprocmask(SIG_SETMASK, &previous_, nullptr);
}

} // namespace qn
