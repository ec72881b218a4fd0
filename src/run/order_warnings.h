#pragma once

#include <string>
#include <vector>

#include "convert/screen_job.h"

namespace qn {

// Where the order of the jobs matters: a job reads what another writes, or
// writes over what an earlier job wrote before any job read it.
std::vector<std::string> OrderWarnings(const std::vector<ScreenJob>& jobs);

} // namespace qn
