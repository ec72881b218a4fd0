#pragma once

#include <span>
#include <string>

#include "console/console.h"
#include "run/run_options.h"

namespace qn {

inline constexpr std::string_view DefaultJobFileName = "qn_conv.cfg";
// What the run says when it cannot open the job file.
inline constexpr std::string_view JobFileMissingMessage =
    "Configuration file does not exist.  Aborting!";

// The whole run over the job file the command line named (the arguments
// hold that one name and nothing else), or over qn_conv.cfg when it named
// none, with the options given. Returns the exit status.
int RunJobs(std::span<const std::string> arguments, Console& console,
            const RunOptions& options = {});

} // namespace qn
