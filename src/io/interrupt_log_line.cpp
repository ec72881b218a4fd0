#include "io/interrupt_log_line.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <csignal>
#include <unistd.h>

#include "io/ending_signals.h"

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

} // namespace qn
