/*
 * Settles in one pass what a strict check exits with and prints: without warnings the given status
 * goes back untouched, with them the text grows line by line.
 */
#include "run/strict_verdict.h"

namespace qn {

StrictVerdict StrictVerdictOf(int checkStatus, const std::vector<std::string>& warnings) {
  if (warnings.empty()) {
    return {checkStatus, ""};
  }
  // A check that ended with 0 now ends with 1, while a 5 stays 5.
  StrictVerdict verdict{checkStatus == 0 ? 1 : checkStatus, ""};
  for (const std::string& warning : warnings) {
    verdict.errors += "qn_conv: warning: " + warning + "\n";
  }
  verdict.errors += "qn_conv: --check --strict: " + std::to_string(warnings.size()) +
                    (warnings.size() == 1 ? " warning" : " warnings") + ", exit status " +
                    std::to_string(verdict.status) + "\n";
  return verdict;
}

} // namespace qn
