#pragma once

#include <map>
#include <optional>
#include <string>

#include "convert/screen_job.h"

namespace qn {

// How a run would end early, exactly as it would say it.
struct ForecastStop {
  // The run's own words: the abort message or the fatal report.
  std::string message;
  int exitStatus = 0;
  // Why, in words.
  std::string reason;
};

// What the files of the jobs before this one will have become by the time
// the run reaches it, keyed by the folder and name a file is found under.
struct EarlierJobs {
  std::map<std::string, int> createdBy;
  std::map<std::string, int> deletedBy;
};

// What a run would meet for one job, found without opening, creating or
// changing any file.
struct JobForecast {
  std::string source;                       // what the source name leads to
  std::string destination;                  // what the destination name leads to
  std::optional<std::string> temporaryName; // in place: the name written first
  std::optional<ForecastStop> stop;
};

// Looks at the job's names as the run would when it reaches job number
// jobNumber (counted from 1), and notes what the job will change.
JobForecast ForecastJob(const ScreenJob& job, int jobNumber, EarlierJobs& earlier);

} // namespace qn
