#pragma once

#include <optional>
#include <string>
#include <vector>

namespace qn {

// A job's names as its job file gives them, for saying which file failed.
struct JobNames {
  std::string source;
  std::string destination;
  // In place: the name the converted file is written under first; empty
  // otherwise, and until the plan has come that far.
  std::string temporary;
  bool inPlace = false;
  // Under --backup: the file a backup step keeps and its backup name, once
  // the job has come that far.
  std::string kept{};
  std::string backup{};
};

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
