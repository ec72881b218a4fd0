#pragma once

#include <array>
#include <csignal>
#include <string_view>
#include <sys/types.h>

#include "io/file_identity.h"

// What a signal that ends the run does, and what the run prepares for it:
// the signals, their handler and its cleanup, and the lines it leaves.
namespace qn {

// The signals that end a run and that it cleans up after: every signal
// that can be caught and whose default action ends the process, with the
// name its last line gives it. The real-time ones, SIGRTMIN to SIGRTMAX,
// end it too and are named from the first of them ("SIGRTMIN+3"), since
// the C library fixes their numbers only when the program starts. SIGPIPE
// and SIGXFSZ would end it as well, but are ignored on purpose: the run
// then reports the failed write instead.
struct EndingSignal {
  int number;
  const char* name;
};

inline constexpr std::array<EndingSignal, 20> NamedEndingSignals = {{
    {SIGHUP, "SIGHUP"},   {SIGINT, "SIGINT"},       {SIGQUIT, "SIGQUIT"}, {SIGILL, "SIGILL"},
    {SIGTRAP, "SIGTRAP"}, {SIGABRT, "SIGABRT"},     {SIGBUS, "SIGBUS"},   {SIGFPE, "SIGFPE"},
    {SIGUSR1, "SIGUSR1"}, {SIGSEGV, "SIGSEGV"},     {SIGUSR2, "SIGUSR2"}, {SIGALRM, "SIGALRM"},
    {SIGTERM, "SIGTERM"}, {SIGSTKFLT, "SIGSTKFLT"}, {SIGXCPU, "SIGXCPU"}, {SIGVTALRM, "SIGVTALRM"},
    {SIGPROF, "SIGPROF"}, {SIGIO, "SIGIO"},         {SIGPWR, "SIGPWR"},   {SIGSYS, "SIGSYS"},
}};

// Calls each(number) for every ending signal, the named ones first. Not
// for a signal handler: SIGRTMIN and SIGRTMAX are calls into the C library.
template <typename Each> void ForEachEndingSignal(Each each) {
  for (const EndingSignal& named : NamedEndingSignals) {
    each(named.number);
  }
  for (int number = SIGRTMIN; number <= SIGRTMAX; ++number) {
    each(number);
  }
}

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

// A run stopped by Ctrl-C, a kill or a closed terminal still ends cleanly:
// the job's unfinished file is removed, the terminal gets its own colours
// back, the lines prepared for it are written, and the process then ends by
// the same signal, as a shell expects.

// Puts the one handler in place for every ending signal (above),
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
