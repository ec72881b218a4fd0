#pragma once

#include <span>
#include <string>

#include "console/console.h"
#include "run/job_file.h"

namespace qn {

inline constexpr std::string_view DefaultJobFileName = "qn_conv.cfg";
// What the run says when it cannot open the job file.
inline constexpr std::string_view JobFileMissingMessage =
    "Configuration file does not exist.  Aborting!";

// The whole run over the job file named by the one argument (the program
// name is not among them), or qn_conv.cfg. Returns the exit status.
int RunJobs(std::span<const std::string> arguments, Console& console);

} // namespace qn
