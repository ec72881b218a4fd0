#pragma once

#include <optional>
#include <string>
#include <vector>

#include "convert/job_naming.h"

namespace qn {

// How far a run has come, for saying how it ended.
struct RunProgress {
  std::string jobFile;
  // Nothing until a count is read that the run goes by.
  std::optional<int> jobCount;
  int converted = 0;
  // The job under way, counted from 1 as the check counts them; 0 before
  // the first.
  int current = 0;
  // The names of the job under way, once its lines are read.
  JobNames job;
  // With --keep-going, the jobs that failed or were not begun, which the
  // run went past; none of them is among the converted.
  std::vector<int> failed{};
};

} // namespace qn
