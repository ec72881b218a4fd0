#include "run/command_line.h"

#include "run/check_words.h"

namespace qn {

namespace {

constexpr const char* Usage =
    "Usage: qn_conv [-q] [JOBFILE]\n"
    "       qn_conv --check [--strict] [--] [JOBFILE]\n"
    "       qn_conv [-q] -- JOBFILE\n"
    "Converts bulletin-board screens as the job file lists them (default: qn_conv.cfg\n"
    "in the current folder).\n"
    "\n"
    "The job file holds the number of jobs, then three lines per job: the source\n"
    "screen, the destination, and five option letters (Y or N):\n"
    "  1 start with 0x0C   2 then 0x03   3 then 0x02\n"
    "  4 end with 0x13 0x10 and a line end   5 delete the source afterwards\n"
    "The same name as source and destination converts the screen in place.\n"
    "Its lines may end in CR LF (DOS), LF (Linux) or CR alone.\n"
    "\n"
    "Exit status: 0 when every job is done, 2 for an unknown option or a second job\n"
    "file, otherwise the error number of the report; a job file or source that\n"
    "cannot be opened ends with 2 (missing), 3 (a folder on its path missing) or 5\n"
    "(no access, a folder), not with 0 as the original tool did.\n"
    "See qn_conv(1).\n"
    "\n"
    "      --check    tell what the run would do with each job, changing nothing;\n"
    "                 exit status 0 when it would convert every job, 1 when it\n"
    "                 would convert nothing, stop early or report an error, 2\n"
    "                 when the job file cannot be opened or the report written\n"
    "      --strict   with --check: exit status 1 on any warning (notes do not\n"
    "                 count), each warning also written on the standard error\n"
    "      --         the next argument is the job file, even if it starts with -\n"
    "  -h, --help     show this text\n"
    "  -q, --quiet    a run's plain log alone, on a terminal too: each status line,\n"
    "                 message and report, then the outcome line; no boxes, blank\n"
    "                 lines, colours or bell\n"
    "      --version  show the version\n"
    "Options come before the job file, and a run reads one job file; a job file\n"
    "named like an option is given after -- or as ./NAME.\n";

#ifndef QN_VERSION
#define QN_VERSION "unknown"
#endif

// "-" alone is a name, as it is for most tools; anything else that starts
// with "-" is meant as an option.
bool LooksLikeAnOption(const std::string& argument) {
  return argument.size() > 1 && argument.front() == '-';
}

CommandLine Refused(std::string message) {
  CommandLine line;
  line.mode = CommandLine::Mode::Refused;
  line.error = std::move(message);
  return line;
}

} // namespace

CommandLine ParseCommandLine(std::span<const std::string> arguments) {
  CommandLine line;
  std::size_t next = 0;
  if (!arguments.empty()) {
    const std::string& first = arguments.front();
    if (first == "--help" || first == "-h") {
      line.mode = CommandLine::Mode::Help;
      return line;
    }
    if (first == "--version") {
      line.mode = CommandLine::Mode::Version;
      return line;
    }
    // --strict only says how the check ends, on either side of --check.
    const bool strictFirst = first == "--strict";
    if (first == "--check" || (strictFirst && arguments.size() > 1 && arguments[1] == "--check")) {
      line.mode = CommandLine::Mode::Check;
      line.strict = strictFirst;
      next = strictFirst ? 2 : 1;
      if (!strictFirst && next < arguments.size() && arguments[next] == "--strict") {
        line.strict = true;
        ++next;
      }
    } else if (strictFirst) {
      return Refused("option '--strict' is only for --check");
    }
  }
  // The run's log is what -q quiets; the check writes none, and a quiet
  // check would pass for one that found nothing to say.
  for (; next < arguments.size() && (arguments[next] == "-q" || arguments[next] == "--quiet");
       ++next) {
    if (line.mode == CommandLine::Mode::Check ||
        (next + 1 < arguments.size() && arguments[next + 1] == "--check")) {
      return Refused("option '" + arguments[next] + "' is for a run, not for --check");
    }
    line.quiet = true;
  }
  if (next < arguments.size()) {
    const std::string& name = arguments[next];
    if (name == "--" && next + 1 < arguments.size()) {
      line.jobFile = arguments[++next];
    } else if (name == "--") {
      // Nothing after it: the default job file, as with no argument.
    } else if (LooksLikeAnOption(name)) {
      return Refused("unknown option '" + name + "'");
    } else {
      line.jobFile = name;
    }
    ++next;
  }
  // Anything after the job file would be left undone without a word
  // ("qn_conv *.cfg" converting only the first): the run would not be what
  // was asked for.
  for (std::size_t further = next; further < arguments.size(); ++further) {
    if (LooksLikeAnOption(arguments[further])) {
      return Refused("option '" + arguments[further] + "' after the job file: options come first");
    }
  }
  if (next < arguments.size()) {
    return Refused("one job file at a time: " + Quoted(arguments[next]) + " is left over");
  }
  return line;
}

std::string UsageText() {
  return Usage;
}

std::string RefusalText(const CommandLine& line) {
  return "qn_conv: " + line.error + "\nTry 'qn_conv --help'.\n";
}

std::string VersionText() {
  return "qn_conv " QN_VERSION "\n";
}

} // namespace qn
