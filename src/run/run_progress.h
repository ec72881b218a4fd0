#pragma once

#include <optional>
#include <string>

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
  // The source name of the job under way, once its lines are read.
  std::string source;
};

} // namespace qn
