#pragma once

#include "console/console.h"

namespace qn {

// The framed title at the top of the screen when the run starts.
void ShowTitleBox(Console& console);

// The closing shareware notice. An error held back from the job file ends
// the run here instead, at the top of the freshly cleared screen.
void ShowNoticeBox(Console& console, int heldBackError);

} // namespace qn
