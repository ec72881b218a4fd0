#pragma once

#include <span>
#include <string>

#include "console/console.h"

namespace qn {

inline constexpr int MaxJobs = 10;
inline constexpr std::string_view DefaultJobFileName = "qn_conv.cfg";

// The whole run over the job file the command line named (the arguments
// hold that one name and nothing else), or over qn_conv.cfg when it named
// none. Returns the exit status.
int RunJobs(std::span<const std::string> arguments, Console& console);

} // namespace qn
