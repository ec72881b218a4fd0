#pragma once

#include <vector>

#include "convert/screen_job.h"
#include "run/check_findings.h"

namespace qn {

// Where the order of the jobs matters. A job that reads what an earlier job
// wrote is a chain, and only noted; a job that reads a name before a later
// job writes it, or writes over what an earlier job wrote before any job
// read it, is warned of.
CheckFindings JobOrderFindings(const std::vector<ScreenJob>& jobs);

} // namespace qn
