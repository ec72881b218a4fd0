#include "run/foreseen_failures.h"

#include <algorithm>

#include "run/check_words.h"
#include "run/failure_line.h"

namespace qn {

void ForeseenFailures::Add(int job, std::vector<ChangedName> changes,
                           const std::optional<Stop>& stop, const JobNames& names) {
  failed.Add(job, std::move(changes));
  jobs.push_back(job);
  if (stop && !first) {
    first = stop;
    firstNames = names;
  }
}

CheckResult ResultOfKeepingGoing(const ForeseenFailures& failures, int jobCount,
                                 const std::optional<Stop>& stop, int stopJob,
                                 const std::string& jobFile, const JobNames& stopNames) {
  const int count = std::max(jobCount, 0);
  // The jobs the run reaches, but for those it goes past.
  const int reached = stop ? stopJob - 1 : count;
  // With 5 jobs, job 2 failed and a stop at job 4, 3 are reached and 2 converted.
  const int converted = reached - static_cast<int>(failures.jobs.size());
  // Needs a recorded stop: the caller comes here only when there is one.
  const Stop& first = *failures.first;
  std::string line =
      "Result: the run would convert " + std::to_string(converted) + " of " +
      std::to_string(count) + (count == 1 ? " job; " : " jobs; ") + JobsInWords(failures.jobs) +
      " would fail, " + (failures.jobs.size() > 1 ? "the first saying " : "saying ") +
      MessageAsTheLogHoldsIt(MessageOfStop(first, failures.firstNames.source)) + " (exit status " +
      std::to_string(first.errorNumber) + "): " + StopInWords(first, jobFile, failures.firstNames);
  if (stop) {
    line += "; then it would stop at " + JobInWords(stopJob) + ", saying " +
            MessageAsTheLogHoldsIt(MessageOfStop(*stop, stopNames.source)) + ": " +
            StopInWords(*stop, jobFile, stopNames);
  }
  return {line + ".\n", 1};
}

} // namespace qn
