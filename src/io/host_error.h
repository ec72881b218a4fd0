#pragma once

#include "io/fatal_report.h"

namespace qn {

enum class FileOperation { Read, Write, Other };

// Maps a host errno to the run's error number. A missing name is "file not
// found"; looking up its folders tells "path not found" apart.
int ErrorNumberOfHostError(int hostError, FileOperation operation);

// Ends the run with the number of a host error, which goes with it.
[[noreturn]] void FatalHostError(int hostError, FileOperation operation, FailurePlace place);

} // namespace qn
