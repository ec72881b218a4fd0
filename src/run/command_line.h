#pragma once

#include <optional>
#include <span>
#include <string>

#include "run/run_options.h"

namespace qn {

// What the arguments ask for: options first, then the job file ("--" makes
// the next argument the job file whatever it is: "qn_conv -- -h"), and
// nothing after it. An unknown option, an option after the job file or a
// second job file is refused, so that a typo never passes for a run.
struct CommandLine {
  enum class Mode { Run, Check, Help, Version, Refused } mode = Mode::Run;
  // With --check: fail on any warning (--strict).
  bool strict = false;
  // The job file named; nothing for the default one.
  std::optional<std::string> jobFile;
  // -q, --quiet: a run's plain log without its boxes and blank lines,
  // on a terminal too, in place of the screen.
  bool quiet = false;
  // --backup, --suffix, --keep-going, --strip-sauce: how the jobs are
  // done, by a run and by the check alike.
  RunOptions options;
  // Why the arguments were refused.
  std::string error;
};

CommandLine ParseCommandLine(std::span<const std::string> arguments);

std::string UsageText();
// "qn_conv: ..." and where to look, for the standard error.
std::string RefusalText(const CommandLine& line);
std::string VersionText();

} // namespace qn
