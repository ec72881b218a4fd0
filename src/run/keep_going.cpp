#include "run/keep_going.h"

#include <string>

#include "io/interrupts.h"
#include "io/stop.h"
#include "run/failure_line.h"

namespace qn {

namespace {

// The screen, and what it shows of the failure, go out first: a log and the
// standard error in one file read in order.
void TellTheJobsFailure(const std::string& line, Console& console) {
  console.Flush();
  {
    // A signal's own line must not land inside this one.
    const InterruptsHeld held;
    console.TellJobFailure(line);
  }
  console.Flush();
}

} // namespace

bool KeepGoing::LeavesOut(const JobNaming& naming, RunProgress& progress, Console& console) {
  const std::optional<Dependency> dependency = failed_.DependencyOf(naming);
  if (!dependency) {
    return false;
  }
  TellTheJobsFailure("qn_conv: " + DependencyInWords(progress.current, *dependency) + ": not begun",
                     console);
  failed_.Add(progress.current, NamesItChanges(naming));
  progress.failed.push_back(progress.current);
  return true;
}

void KeepGoing::Failed(const JobOutcome& outcome, RunProgress& progress, Console& console) {
  const Stop& stop = *outcome.stop;
  // A missing source's message is on the screen already.
  if (stop.kind == Stop::Kind::Report) {
    console.StartMessage();
    console.Write(FatalReportText(stop));
  }
  TellTheJobsFailure(FailureLine(progress, stop), console);
  if (!firstStatus_) {
    firstStatus_ = stop.errorNumber;
  }
  if (!outcome.result.stands) {
    failed_.Add(progress.current, outcome.changes);
    progress.failed.push_back(progress.current);
  }
}

} // namespace qn
