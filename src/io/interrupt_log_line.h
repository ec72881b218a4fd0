#pragma once

#include <string_view>

namespace qn {

// The lines a signal that stops the run leaves: the log's last line, and
// one for whatever started the run, each what the run had done by then,
// prepared as it goes, and the signal's name, which only the handler
// knows. The handler reads nothing but these prepared bytes.

// From now on a signal ends the log on fd with the line, as the output's
// character set has it, followed by " by SIGNAME": the first line until the
// job under way has its result, the second once it has.
void PrepareInterruptLogLine(int fd, std::string_view line, std::string_view onceTheResultStands);
// The log is getting its last line: a signal adds nothing to it, until a
// line is prepared again for one that comes after it.
void ForgetInterruptLogLine();
// Whether the log's last byte so far leaves a line open, which the
// signal's line must not run on from.
void NoteLogEndsMidLine(bool midLine);

// From now on a signal also tells fd (the standard error, off the screen's
// terminal) the line, followed by " by SIGNAME": as the log's, one of two.
void PrepareInterruptFailureLine(int fd, std::string_view line,
                                 std::string_view onceTheResultStands);

// A job begins without its result; from the moment it stands (the rename
// over the screen, the source's deletion, a complete destination) a
// signal says the job was converted. The handler alone reads it: the run
// learns it from the step itself (JobResult). Async-signal-safe.
void NoteAJobBegins();
void NoteTheJobsResultStands();
// The run tells how it ended itself: a signal adds nothing, until a line
// is prepared again.
void ForgetInterruptFailureLine();

// For the handler alone: writes the prepared lines, where there are any,
// with the signal's name. Async-signal-safe.
void WriteInterruptLines(int signalNumber);

} // namespace qn
