#pragma once

#include "convert/job_plan.h"
#include "convert/screen_job.h"
#include "io/file_facts.h"
#include "run/check_findings.h"
#include "run/earlier_jobs_view.h"
#include "run/run_options.h"

namespace qn {

// What the check found by reading the screen as the run will: the
// forecast's line, warnings of what the run will not like, and what the
// job writes, for the jobs after it.
struct ScreenCheck {
  CheckFindings findings;
  WrittenBytes written;
};

// With --strip-sauce, of the source without its SAUCE record, as the run
// converts it.
ScreenCheck CheckScreen(const ScreenJob& job, const JobPlan& plan, int number,
                        const FileSystemView& view, const RunOptions& options = {});

} // namespace qn
