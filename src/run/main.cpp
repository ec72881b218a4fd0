#include <csignal>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "console/console.h"
#include "io/interrupt_cleanup.h"
#include "run/run_jobs.h"
#include "run/usage.h"

int main(int argc, char** argv) {
  const std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
  if (const std::optional<std::string> information = qn::InformationAskedFor(arguments)) {
    std::fputs(information->c_str(), stdout);
    return 0;
  }

  // A log reader that goes away must not stop the conversions half-way.
  std::signal(SIGPIPE, SIG_IGN);
  qn::InstallInterruptHandlers();

  qn::Console console = qn::MakeStandardOutputConsole();
  const int status = qn::RunJobs(arguments, console);
  console.Finish();
  return status;
}
