#include "run/command_line.h"

namespace qn {

namespace {

constexpr const char* Usage =
    "Usage: qn_conv [JOBFILE]\n"
    "       qn_conv --check [--] [JOBFILE]\n"
    "       qn_conv -- JOBFILE\n"
    "Converts bulletin-board screens as the job file lists them (default: qn_conv.cfg\n"
    "in the current folder).\n"
    "\n"
    "The job file holds the number of jobs, then three lines per job: the source\n"
    "screen, the destination, and five option letters (Y or N):\n"
    "  1 start with 0x0C   2 then 0x03   3 then 0x02\n"
    "  4 end with 0x13 0x10 and a line end   5 delete the source afterwards\n"
    "The same name as source and destination converts the screen in place.\n"
    "\n"
    "Exit status: 0 when done (also when the job file or a source is missing),\n"
    "otherwise the error number of the report. See qn_conv(1).\n"
    "\n"
    "      --check    tell what the run would do with each job, changing nothing;\n"
    "                 exit status 0 when it would convert every job, 1 when it\n"
    "                 would convert nothing, stop early or report an error, 2\n"
    "                 when the job file cannot be opened\n"
    "      --         the next argument is the job file, even if it starts with -\n"
    "  -h, --help     show this text\n"
    "      --version  show the version\n";

#ifndef QN_VERSION
#define QN_VERSION "unknown"
#endif

} // namespace

CommandLine ParseCommandLine(std::span<const std::string> arguments) {
  CommandLine line;
  if (arguments.empty()) {
    return line;
  }
  const std::string& first = arguments.front();
  if (first == "--help" || first == "-h") {
    line.mode = CommandLine::Mode::Help;
    return line;
  }
  if (first == "--version") {
    line.mode = CommandLine::Mode::Version;
    return line;
  }
  if (first == "--check" || first == "--") {
    line.mode = first == "--check" ? CommandLine::Mode::Check : CommandLine::Mode::Run;
    std::size_t next = 1;
    if (first == "--check" && arguments.size() > next && arguments[next] == "--") {
      ++next;
    }
    if (arguments.size() > next) {
      line.jobFile = arguments[next];
    }
    return line;
  }
  line.jobFile = first;
  return line;
}

std::string UsageText() {
  return Usage;
}

std::string VersionText() {
  return "qn_conv " QN_VERSION "\n";
}

} // namespace qn
