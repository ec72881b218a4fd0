#pragma once

#include <csignal>
#include <string_view>
#include <sys/types.h>

#include "io/own_files_only.h"

namespace qn {

// A run stopped by Ctrl-C, a kill or a closed terminal still ends cleanly:
// the job's unfinished file is removed, the terminal gets its own colours
// back, the lines prepared for it are written, and the process then ends by
// the same signal, as a shell expects.

// Puts the one handler in place for every ending signal (ending_signals.h),
// once, when the run starts and before it creates anything. A signal that
// was ignored when the run started (nohup, a background job) stays ignored,
// and one that a tool such as a sanitizer caught first stays with it.
void InstallInterruptHandlers();

// A write past a file-size limit (ulimit -f) fails with EFBIG, reported
// as a failed write, instead of the signal ending the run without a word.
void FailWritesPastTheFileSizeLimit();

// What puts the terminal back as the shell had it; nothing is written on
// an interruption until this is set.
void ResetTerminalOnInterrupt(int fd, std::string_view sequence);

// What a log on fd ends with if a signal stops the run from now on: the
// line, as the output's character set has it, then the signal's name; the
// second line once the job under way has its result.
void EndLogOnInterrupt(int fd, std::string_view line, std::string_view onceTheResultStands);

// What a signal that stops the run from now on tells fd: the line (or the
// second, as for the log), then the signal's name.
void TellFailureOnInterrupt(int fd, std::string_view line, std::string_view onceTheResultStands);

// The file an interruption removes while it is unfinished: only while the
// name still denotes it. The folder handle must stay open until Clear, which
// takes back the name marked last. A job has two such names at most (the
// file it creates, and under --backup the screen's link of the run's own
// until the rename over the screen): a third one marked before the first
// is cleared is a fault of the program, thrown as std::length_error.
void MarkUnfinished(int folderFd, std::string_view leaf, const FileIdentity& identity);
void ClearUnfinished();

// Holds the interruption signals back for its lifetime, so that a file is
// never created without being marked.
class InterruptsHeld {
public:
  InterruptsHeld();
  ~InterruptsHeld();
  InterruptsHeld(const InterruptsHeld&) = delete;
  InterruptsHeld& operator=(const InterruptsHeld&) = delete;

private:
  sigset_t previous_{};
};

} // namespace qn
