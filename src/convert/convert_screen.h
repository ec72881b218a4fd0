#pragma once

#include <functional>

#include "console/console.h"
#include "convert/screen_job.h"
#include "io/file_facts.h"

namespace qn {

// Converts one job from its source to its destination as its plan says, or
// ends the run: a missing source is a handled abort, a refusal or any other
// file failure a fatal report, thrown as a JobFailure with the job's names.
// `converted` is told the moment the job's result stands (in place at the
// rename, with letter 5 once the source is deleted, else once the
// destination is complete): a folder flush that fails or a signal after it
// leaves the job converted.
void ConvertScreen(
    const ScreenJob& job, const FileSystemView& files, Console& console,
    const std::function<void()>& converted = [] {});

} // namespace qn
