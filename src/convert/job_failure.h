#pragma once

#include <string>

#include "io/fatal_report.h"

namespace qn {

// A job's names as its job file gives them, for saying which file failed.
struct JobNames {
  std::string source;
  std::string destination;
  // In place: the name the converted file is written under first; empty
  // otherwise, and until the plan has come that far.
  std::string temporary;
  bool inPlace = false;
};

// A failure of one of a job's files. Only the job knows its names, so it
// adds them on the failure's way to the end of the run.
struct JobFailure {
  FatalFailure failure;
  JobNames names;
};

} // namespace qn
