/*
 * Answers a request for help or the version from two texts fixed at compile time; an empty result
 * means that neither was asked for.
 */
#include "run/usage.h"

namespace qn {

namespace {

constexpr const char* UsageText =
    "Usage: qn_conv [JOBFILE]\n"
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
    "  -h, --help     show this text\n"
    "      --version  show the version\n";

#ifndef QN_VERSION
// Has to be a string literal, because VersionText joins it to its neighbours at compile time.
#define QN_VERSION "unknown"
#endif

constexpr const char* VersionText = "qn_conv " QN_VERSION "\n";

} // namespace

std::optional<std::string> InformationAskedFor(std::span<const std::string> arguments) {
  if (arguments.empty()) {
    return std::nullopt;
  }
  // front() of an empty span is undefined, so the empty case has to return first.
  const std::string& first = arguments.front();
  // Later arguments are not looked at: "jobs.cfg --help" gives nothing.
  if (first == "--help" || first == "-h") {
    return UsageText;
  }
  if (first == "--version") {
    return VersionText;
  }
  return std::nullopt;
}

} // namespace qn
