#include "run/check_result.h"

#include <utility>

#include "convert/status_line.h"
#include "run/check_words.h"
#include "run/run_jobs.h"

namespace qn {

ForeseenStop FatalStop(int job, int errorNumber, FailurePlace place, std::string reason) {
  std::string report = FatalReportText(FatalFailure{errorNumber, place});
  report.erase(report.find_last_not_of("\r\n") + 1);
  return {job, std::move(report), errorNumber, std::move(reason)};
}

ForeseenStop StopOfPlan(int job, const std::string& sourceName, const JobStop& planned) {
  if (planned.kind == JobStop::Kind::SourceNotOpened) {
    return {job, MissingSourceMessage(sourceName), planned.errorNumber, planned.reason};
  }
  return FatalStop(job, planned.errorNumber, planned.place, planned.reason);
}

CheckResult ResultOf(const std::optional<ForeseenStop>& stop, const std::string& convertsNothing) {
  if (stop) {
    return {
        "Result: the run would " +
            (stop->job == 0 ? std::string("convert nothing") : "stop at " + JobInWords(stop->job)) +
            ", saying " + MessageAsTheLogHoldsIt(stop->message) + " (exit status " +
            std::to_string(stop->exitStatus) + "): " + stop->reason + ".\n",
        1};
  }
  if (!convertsNothing.empty()) {
    return {"Result: the run would convert nothing (exit status 0): " + convertsNothing + ".\n", 1};
  }
  return {"Result: the run would convert every job (exit status 0).\n", 0};
}

std::string CannotOpenJobFile(const std::string& jobFileName, const std::string& why,
                              int exitStatus) {
  return "Job file " + Quoted(jobFileName) + why + ": the run would say " +
         Quoted(JobFileMissingMessage) + " and convert nothing (exit status " +
         std::to_string(exitStatus) + ")\n";
}

} // namespace qn
