#pragma once

#include <array>
#include <csignal>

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

} // namespace qn
