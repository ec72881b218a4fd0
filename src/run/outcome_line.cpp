/*
 * Puts a run's progress into one line. StoppedWords builds the part that the outcome and
 * interruption lines share; the callers choose whether the job file's name is quoted and whether
 * an exit status follows.
 */
#include "run/outcome_line.h"

#include <algorithm>

#include "run/check_words.h"

namespace qn {

namespace {

std::string StoppedWords(const RunProgress& progress, bool stopped,
                         const std::string& jobFileShown) {
  std::string words = "qn_conv: " + jobFileShown + ": ";
  if (progress.jobCount) {
    // A negative count is shown as 0 jobs.
    const int count = std::max(*progress.jobCount, 0);
    words += std::to_string(progress.converted) + " of " + std::to_string(count) +
             (count == 1 ? " job" : " jobs") + " converted";
  } else {
    words += "no job converted";
  }
  if (!progress.failed.empty()) {
    words += "; " + JobsInWords(progress.failed) + " failed";
  }
  if (!stopped) {
    return words;
  }
  // Zero means that no job was begun, so there is no job number to name.
  if (progress.current == 0) {
    return words + "; stopped before the first job";
  }
  // The job under way, unless the run went past it already.
  const bool underWay =
      progress.current > progress.converted + static_cast<int>(progress.failed.size());
  return words + "; stopped " + (underWay ? "at " : "after ") + JobInWords(progress.current);
}

} // namespace

std::string OutcomeLine(const RunProgress& progress, bool stopped, int exitStatus) {
  return StoppedWords(progress, stopped, progress.jobFile) + " (exit status " +
         std::to_string(exitStatus) + ")";
}

std::string InterruptedLine(const RunProgress& progress) {
  return StoppedWords(progress, true, progress.jobFile);
}

std::string InterruptedFailureLine(const RunProgress& progress) {
  return StoppedWords(progress, true, Quoted(progress.jobFile));
}

std::string NoJobCountLine(const std::string& jobFile) {
  return "qn_conv: " + Quoted(jobFile) + " holds no job count: nothing converted";
}

} // namespace qn
