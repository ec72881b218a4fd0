#include "io/interrupts.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <stdexcept>
#include <unistd.h>

#include "io/own_files_only.h"
#include "io/still_the_same_file.h"

namespace qn {

namespace {

constexpr std::size_t LineCapacity = 1024;

// The handler reads one of two lines while the run writes the other, then
// turns to it: a line is never read half-written, and no signal is held
// back to change it.
struct PreparedLine {
  int fd = -1;
  std::array<char, LineCapacity> bytes{};
  std::size_t length = 0;
};
struct PreparedLines {
  std::array<PreparedLine, 2> lines;
  volatile std::sig_atomic_t current = -1;
};
// The log's last line, and the line for whatever started the run.
// The lines until the job under way has its result, and once it has.
struct LinesOfAJob {
  PreparedLines untilTheResult;
  PreparedLines onceItStands;
};
LinesOfAJob logEnd;
LinesOfAJob failure;
volatile std::sig_atomic_t resultStands = 0;
volatile std::sig_atomic_t endsMidLine = 0;
// Real-time signals are named from the first of them, which the C library
// says only through a call the handler should not make.
volatile std::sig_atomic_t firstRealTime = 0;

class LineBuilder {
public:
  void Add(const char* text, std::size_t length) {
    for (std::size_t i = 0; i < length && used_ < bytes_.size(); ++i) {
      bytes_[used_++] = text[i];
    }
  }
  void Add(const char* text) {
    for (; *text != '\0' && used_ < bytes_.size(); ++text) {
      bytes_[used_++] = *text;
    }
  }
  void AddNumber(int number) {
    std::array<char, 12> digits{};
    std::size_t count = 0;
    do {
      digits[count++] = static_cast<char>('0' + number % 10);
      number /= 10;
    } while (number > 0 && count < digits.size());
    while (count > 0) {
      Add(&digits[--count], 1);
    }
  }
  void WriteTo(int fd) const {
    [[maybe_unused]] const ssize_t ignored = ::write(fd, bytes_.data(), used_);
  }

private:
  std::array<char, LineCapacity + 64> bytes_{};
  std::size_t used_ = 0;
};

void Prepare(PreparedLines& into, int fd, std::string_view line) {
  const std::sig_atomic_t next = into.current == 0 ? 1 : 0;
  PreparedLine& spare = into.lines[static_cast<std::size_t>(next)];
  spare.fd = fd;
  spare.length = std::min(line.size(), LineCapacity);
  std::copy_n(line.begin(), spare.length, spare.bytes.begin());
  firstRealTime = SIGRTMIN;
  // Every byte is in place before the handler may turn to them.
  std::atomic_signal_fence(std::memory_order_seq_cst);
  into.current = next;
}

void Write(const PreparedLines& from, bool newLineFirst, int signalNumber) {
  const std::sig_atomic_t which = from.current;
  if (which < 0) {
    return;
  }
  const PreparedLine& line = from.lines[static_cast<std::size_t>(which)];
  LineBuilder out;
  if (newLineFirst) {
    out.Add("\n");
  }
  out.Add(line.bytes.data(), line.length);
  out.Add(" by ");
  const auto named =
      std::find_if(NamedEndingSignals.begin(), NamedEndingSignals.end(),
                   [&](const EndingSignal& each) { return each.number == signalNumber; });
  if (named != NamedEndingSignals.end()) {
    out.Add(named->name);
  } else if (signalNumber >= firstRealTime) {
    out.Add("SIGRTMIN+");
    out.AddNumber(signalNumber - firstRealTime);
  } else {
    out.Add("signal ");
    out.AddNumber(signalNumber);
  }
  out.Add("\n");
  out.WriteTo(line.fd);
}

} // namespace

void PrepareInterruptLogLine(int fd, std::string_view line, std::string_view onceTheResultStands) {
  Prepare(logEnd.untilTheResult, fd, line);
  Prepare(logEnd.onceItStands, fd, onceTheResultStands);
}

void ForgetInterruptLogLine() {
  logEnd.untilTheResult.current = -1;
  logEnd.onceItStands.current = -1;
}

void PrepareInterruptFailureLine(int fd, std::string_view line,
                                 std::string_view onceTheResultStands) {
  Prepare(failure.untilTheResult, fd, line);
  Prepare(failure.onceItStands, fd, onceTheResultStands);
}

void ForgetInterruptFailureLine() {
  failure.untilTheResult.current = -1;
  failure.onceItStands.current = -1;
}

void NoteAJobBegins() {
  resultStands = 0;
}

void NoteTheJobsResultStands() {
  resultStands = 1;
}

void NoteLogEndsMidLine(bool midLine) {
  endsMidLine = midLine ? 1 : 0;
}

void WriteInterruptLines(int signalNumber) {
  const bool converted = resultStands != 0;
  Write(converted ? logEnd.onceItStands : logEnd.untilTheResult, endsMidLine != 0, signalNumber);
  Write(converted ? failure.onceItStands : failure.untilTheResult, false, signalNumber);
}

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

// What a job has unfinished at once: in place its temporary file, else its
// new destination, never both; and under --backup, until the rename over
// the screen, the screen's link under the run's own name.
constexpr std::size_t MaxUnfinished = 2;

// A signal handler can only reach what is global. The names are written
// only with the ending signals held back, so the handler never reads one
// half-written.
struct UnfinishedName {
  int folderFd = -1;
  std::array<char, NAME_MAX + 1> leaf{};
  FileIdentity identity;
};
std::array<UnfinishedName, MaxUnfinished> unfinished;
// How many of them the handler removes.
volatile std::sig_atomic_t unfinishedCount = 0;
// The names marked and not yet cleared, one past the capacity among them
// when the program marks too many: its clear must not take back a name
// that is still unfinished.
std::size_t marked = 0;

struct TerminalReset {
  int fd = -1;
  std::array<char, 16> bytes{};
  std::size_t length = 0;
};
TerminalReset terminalReset;

extern "C" void OnInterrupt(int signalNumber) {
  const int savedErrno = errno;
  for (std::sig_atomic_t i = 0; i < unfinishedCount; ++i) {
    const UnfinishedName& name = unfinished[static_cast<std::size_t>(i)];
    RemoveIfStillOurs(name.folderFd, name.leaf.data(), name.identity);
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
    // nothing. Ours goes in first and the previous one back where it was
    // no default: one call for each signal left to its default, which is
    // nearly every one, and no signal can arrive in between, held as they
    // are.
    struct sigaction previous {};
    if (::sigaction(signalNumber, &ours, &previous) != 0) {
      return;
    }
    if (previous.sa_handler != SIG_DFL || (previous.sa_flags & SA_SIGINFO) != 0) {
      ::sigaction(signalNumber, &previous, nullptr);
    }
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

void EndLogOnInterrupt(int fd, std::string_view line, std::string_view onceTheResultStands) {
  PrepareInterruptLogLine(fd, line, onceTheResultStands);
}

void TellFailureOnInterrupt(int fd, std::string_view line, std::string_view onceTheResultStands) {
  PrepareInterruptFailureLine(fd, line, onceTheResultStands);
}

void MarkUnfinished(int folderFd, std::string_view leaf, const FileIdentity& identity) {
  const InterruptsHeld held;
  ++marked;
  if (marked > unfinished.size() || leaf.size() >= unfinished.front().leaf.size()) {
    throw std::length_error("an unfinished file the interruption cleanup has no room for");
  }
  UnfinishedName& name = unfinished[marked - 1];
  name.folderFd = folderFd;
  name.leaf.fill('\0');
  std::copy(leaf.begin(), leaf.end(), name.leaf.begin());
  name.identity = identity;
  unfinishedCount = static_cast<std::sig_atomic_t>(marked);
}

void ClearUnfinished() {
  const InterruptsHeld held;
  if (marked > 0) {
    --marked;
  }
  unfinishedCount = static_cast<std::sig_atomic_t>(std::min(marked, unfinished.size()));
}

InterruptsHeld::InterruptsHeld() {
  ::sigprocmask(SIG_BLOCK, &EndingSignalSet(), &previous_);
}

InterruptsHeld::~InterruptsHeld() {
  ::sigprocmask(SIG_SETMASK, &previous_, nullptr);
}

} // namespace qn
