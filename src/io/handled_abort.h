#pragma once

namespace qn {

// Thrown once the console shows why the run stops early on purpose (a job
// file or source that cannot be opened). The message stays as it always
// was, but the run ends with the number that the same failure of any other
// file gets, so that a scheduler or "&&" never takes it for a good run.
struct HandledAbort {
  int errorNumber;
  // The host's errno behind it, for saying why in words.
  int hostError;
};

} // namespace qn
