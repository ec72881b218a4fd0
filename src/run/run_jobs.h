#pragma once

#include <span>
#include <string>

#include "console/console.h"

namespace qn {

inline constexpr int MaxJobs = 10;
inline constexpr std::string_view DefaultJobFileName = "qn_conv.cfg";

// The whole run over the job file named by the first argument (the program
// name is not among them), or qn_conv.cfg. Returns the exit status.
int RunJobs(std::span<const std::string> arguments, Console& console);

} // namespace qn
