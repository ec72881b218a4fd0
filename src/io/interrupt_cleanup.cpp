#include "io/interrupt_cleanup.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <unistd.h>

#include "io/own_files_only.h"

namespace qn {

namespace {

constexpr std::array<int, 4> InterruptSignals = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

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
  // The handler was installed to reset itself and not to hold the signal
  // back, so this ends the process by the signal's own default action.
  ::raise(signalNumber);
  errno = savedErrno;
}

sigset_t InterruptSet() {
  sigset_t set;
  sigemptyset(&set);
  for (const int signalNumber : InterruptSignals) {
    sigaddset(&set, signalNumber);
  }
  return set;
}

} // namespace

void InstallInterruptHandlers() {
  for (const int signalNumber : InterruptSignals) {
    struct sigaction previous {};
    if (::sigaction(signalNumber, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN) {
      continue;
    }
    struct sigaction action {};
    action.sa_handler = OnInterrupt;
    action.sa_flags = static_cast<int>(SA_RESETHAND | SA_NODEFER);
    // One interruption at a time: another signal waits until the first
    // has cleaned up and ended the process.
    action.sa_mask = InterruptSet();
    sigdelset(&action.sa_mask, signalNumber);
    ::sigaction(signalNumber, &action, nullptr);
  }
  std::signal(SIGXFSZ, SIG_IGN);
}

void ResetTerminalOnInterrupt(int fd, std::string_view sequence) {
  const InterruptsHeld held;
  terminalReset.fd = fd;
  terminalReset.length = std::min(sequence.size(), terminalReset.bytes.size());
  std::copy_n(sequence.begin(), terminalReset.length, terminalReset.bytes.begin());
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
  const sigset_t set = InterruptSet();
  ::sigprocmask(SIG_BLOCK, &set, &previous_);
}

InterruptsHeld::~InterruptsHeld() {
  ::sigprocmask(SIG_SETMASK, &previous_, nullptr);
}

} // namespace qn
