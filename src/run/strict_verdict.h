#pragma once

#include <string>
#include <vector>

namespace qn {

// How "--check --strict" ends: a check that gave any warning fails, so that
// "qn_conv --check --strict jobs.cfg >/dev/null && qn_conv jobs.cfg" runs
// only a job file with no trap in it. Where it fails, the standard error
// names each warning and ends with how many there were and the status, so
// that the report's "(exit status 0)" is not the last word. Notes never
// fail it.
struct StrictVerdict {
  int status = 0;
  // For the standard error; empty when the warnings changed nothing.
  std::string errors;
};

StrictVerdict StrictVerdictOf(int checkStatus, const std::vector<std::string>& warnings);

} // namespace qn
