#pragma once

#include <string_view>

#include "io/fatal_report.h"
#include "io/resolved_name.h"

namespace qn {

enum class FileOperation { Read, Write, Other };

// Maps a host errno to the run's error number. A missing name is "file not
// found"; looking up its folders tells "path not found" apart.
int ErrorNumberOfHostError(int hostError, FileOperation operation);

// Why a name given whole to the host (the job file) could not be opened: a
// missing name is "file not found", unless a folder on its path is what is
// missing.
Stop StopOfOpening(std::string_view name, int hostError);

// Ends the run with the number of a host error, which goes with it.
[[noreturn]] void FatalHostError(int hostError, FileOperation operation, FailurePlace place);

} // namespace qn
