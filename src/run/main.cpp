#include <csignal>
#include <string>
#include <vector>

#include "console/console.h"
#include "run/run_jobs.h"

int main(int argc, char** argv) {
  // A log reader that goes away must not stop the conversions half-way.
  std::signal(SIGPIPE, SIG_IGN);

  const std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
  qn::Console console = qn::MakeStandardOutputConsole();
  const int status = qn::RunJobs(arguments, console);
  console.Finish();
  return status;
}
