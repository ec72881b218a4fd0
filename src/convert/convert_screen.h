#pragma once

#include "console/console.h"
#include "convert/screen_job.h"
#include "io/file_facts.h"

namespace qn {

// Converts one job from its source to its destination as its plan says, or
// ends the run: a missing source is a handled abort, a refusal or any other
// file failure a fatal report, thrown as a JobFailure with the job's names.
void ConvertScreen(const ScreenJob& job, const FileSystemView& files, Console& console);

} // namespace qn
