/*
 * Words how a run would end, for the last line of a check. A stop is turned into the message the
 * run would show, then set beside its exit status and its reason.
 */
#include "run/check_result.h"

#include <utility>

#include "convert/convert_screen.h"
#include "run/check_words.h"
#include "run/failure_line.h"
#include "run/run_jobs.h"

namespace qn {

std::string MessageOfStop(const Stop& stop, const std::string& sourceName) {
  switch (stop.kind) {
  case Stop::Kind::JobFileNotOpened:
    return std::string(JobFileMissingMessage);
  case Stop::Kind::SourceNotOpened:
    return MissingSourceMessage(sourceName);
  case Stop::Kind::Report:
    break;
  }
  std::string report = FatalReportText(stop);
  // Takes off the line ends so that the message can stand inside a sentence. For a report of
  // nothing but line ends the search gives npos, and npos + 1 is 0, so all of it goes.
  report.erase(report.find_last_not_of("\r\n") + 1);
  return report;
}

CheckResult ResultOf(const std::optional<Stop>& stop, int job, const std::string& jobFile,
                     const JobNames& names, const std::string& convertsNothing) {
  // A stop outranks convertsNothing. The sentence quotes the run's own exit status, while the
  // check's status is 1 whatever that number is.
  if (stop) {
    return {"Result: the run would " +
                (job == 0 ? std::string("convert nothing") : "stop at " + JobInWords(job)) +
                ", saying " + MessageAsTheLogHoldsIt(MessageOfStop(*stop, names.source)) +
                " (exit status " + std::to_string(stop->errorNumber) +
                "): " + StopInWords(*stop, jobFile, names) + ".\n",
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
