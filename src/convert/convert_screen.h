#pragma once

#include "console/console.h"
#include "convert/screen_job.h"

namespace qn {

// Converts one job from its source to its destination, or ends the run: a
// missing source is a handled abort, any other file failure a fatal report.
void ConvertScreen(const ScreenJob& job, Console& console);

} // namespace qn
