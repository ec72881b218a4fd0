#pragma once

#include <string_view>

namespace qn {

// Writes the text on the standard output and returns the status. A text
// that cannot be written whole (a full disk, /dev/full) is a failure of
// its own: it is said on the standard error, and the status is 2, so that
// a check whose report is lost never passes for one that found nothing.
int PrintThenReturn(std::string_view text, int status);

} // namespace qn
