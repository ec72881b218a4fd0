#include "run/outcome_line.h"

#include <algorithm>

#include "run/check_words.h"

namespace qn {

namespace {

std::string StoppedWords(const RunProgress& progress, bool stopped,
                         const std::string& jobFileShown) {
  std::string words = "qn_conv: " + jobFileShown + ": ";
  if (progress.jobCount) {
    const int count = std::max(*progress.jobCount, 0);
    words += std::to_string(progress.converted) + " of " + std::to_string(count) +
             (count == 1 ? " job" : " jobs") + " converted";
  } else {
    words += "no job converted";
  }
  if (!stopped) {
    return words;
  }
  if (progress.current == 0) {
    return words + "; stopped before the first job";
  }
  return words + "; stopped " + (progress.current > progress.converted ? "at " : "after ") +
         JobInWords(progress.current);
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
