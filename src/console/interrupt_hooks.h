#pragma once

#include <string_view>

namespace qn {

// What the output still shows when a signal stops the run is the console's
// to say, but a signal handler that the console does not own writes it:
// these hand the handler the bytes. Left as they are they do nothing, for a
// console with no handler behind it, as in the tests.
struct InterruptHooks {
  // Puts the terminal on fd back as the shell had it.
  void (*resetTerminal)(int fd, std::string_view sequence) = [](int, std::string_view) {};
  // What a log on fd ends with from now on, in the output's character set,
  // before the signal's name.
  // The second line stands once the job under way has its result.
  void (*endLog)(int fd, std::string_view line, std::string_view onceTheResultStands) =
      [](int, std::string_view, std::string_view) {};
  // The log is getting its last line: a signal adds nothing to it, until
  // endLog prepares a line again.
  void (*forgetLogEnd)() = [] {};
  // Whether the log's last byte so far leaves a line open.
  void (*logEndsMidLine)(bool midLine) = [](bool) {};
  // What the standard error, off the screen's terminal, is told from now
  // on, before the signal's name.
  void (*tellFailure)(int fd, std::string_view line, std::string_view onceTheResultStands) =
      [](int, std::string_view, std::string_view) {};
  // The run tells how it ended itself: a signal adds nothing there, until
  // tellFailure prepares a line again.
  void (*forgetFailure)() = [] {};
};

} // namespace qn
