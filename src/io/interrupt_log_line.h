#pragma once

#include <string_view>

namespace qn {

// The line a log ends with when a signal stops the run: what the run had
// done by then, prepared as it goes, and the signal's name, which only the
// handler knows. The handler reads nothing but these prepared bytes.

// From now on a signal ends the log on fd with the line, as the output's
// character set has it, followed by " by SIGNAME".
void PrepareInterruptLogLine(int fd, std::string_view line);
// The log has its last line already: a signal adds nothing to it.
void ForgetInterruptLogLine();
// Whether the log's last byte so far leaves a line open, which the
// signal's line must not run on from.
void NoteLogEndsMidLine(bool midLine);

// For the handler alone: writes the prepared line, if there is one, with
// the signal's name. Async-signal-safe.
void WriteInterruptLogLine(int signalNumber);

} // namespace qn
