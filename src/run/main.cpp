#include <array>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "console/console.h"
#include "io/interrupts.h"
#include "io/standard_descriptors.h"
#include "run/command_line.h"
#include "run/job_check.h"
#include "run/print_text.h"
#include "run/run_jobs.h"
#include "run/strict_verdict.h"

namespace {

std::string UnfilledDescriptorText(const qn::UnfilledDescriptor& unfilled) {
  constexpr std::array<const char*, 3> Names = {"input", "output", "error"};
  return std::string("qn_conv: the standard ") + Names.at(static_cast<std::size_t>(unfilled.fd)) +
         " is closed, and /dev/null cannot be opened in its place: " +
         std::strerror(unfilled.hostError) + "\n";
}

} // namespace

int main(int argc, char** argv) {
  // Before the program opens anything, so that none of its files is
  // taken for the log or the standard error.
  if (const auto unfilled = qn::FillClosedStandardDescriptors()) {
    std::fputs(UnfilledDescriptorText(*unfilled).c_str(), stderr);
    return 2;
  }
  // Only the character set matters: what the console can show.
  std::setlocale(LC_CTYPE, "");
  const std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
  const qn::CommandLine command = qn::ParseCommandLine(arguments);
  switch (command.mode) {
  case qn::CommandLine::Mode::Help:
    return qn::PrintThenReturn(qn::UsageText(), 0);
  case qn::CommandLine::Mode::Version:
    return qn::PrintThenReturn(qn::VersionText(), 0);
  case qn::CommandLine::Mode::Refused:
    std::fputs(qn::RefusalText(command).c_str(), stderr);
    return 2;
  case qn::CommandLine::Mode::Check: {
    qn::JobFileCheck check;
    // A check that cannot finish says so and fails, rather than ending by
    // std::terminate with half a report.
    try {
      check = qn::CheckJobFile(command.jobFile.value_or(std::string(qn::DefaultJobFileName)), {},
                               command.options);
    } catch (...) {
      std::fputs("qn_conv: the check could not finish: out of memory, or a fault of its own\n",
                 stderr);
      return 2;
    }
    // A job file it cannot open fails the check as the run: on the
    // standard error too, in the run's words.
    if (!check.failureLine.empty()) {
      std::fputs((check.failureLine + "\n").c_str(), stderr);
    }
    const int status = qn::PrintThenReturn(check.report, check.status);
    if (!command.strict) {
      return status;
    }
    const qn::StrictVerdict verdict = qn::StrictVerdictOf(status, check.warnings);
    std::fputs(verdict.errors.c_str(), stderr);
    return verdict.status;
  }
  case qn::CommandLine::Mode::Run:
    break;
  }

  // A log reader that goes away must not stop the conversions half-way.
  std::signal(SIGPIPE, SIG_IGN);
  qn::FailWritesPastTheFileSizeLimit();
  // Before the run creates anything, so that whatever it creates a signal
  // can clean up after.
  qn::InstallInterruptHandlers();

  // The console says what an interruption leaves on the output; the
  // handlers that clean up after one write it.
  const qn::InterruptHooks onInterrupt{
      .resetTerminal = qn::ResetTerminalOnInterrupt,
      .endLog = qn::EndLogOnInterrupt,
      .forgetLogEnd = qn::ForgetInterruptLogLine,
      .logEndsMidLine = qn::NoteLogEndsMidLine,
      .tellFailure = qn::TellFailureOnInterrupt,
      .forgetFailure = qn::ForgetInterruptFailureLine,
  };
  qn::Console console = qn::MakeStandardOutputConsole(onInterrupt, command.quiet);
  std::vector<std::string> jobFile;
  if (command.jobFile) {
    jobFile.push_back(*command.jobFile);
  }
  const int status = qn::RunJobs(jobFile, console, command.options);
  console.Finish();
  return status;
}
