#pragma once

#include <string>
#include <string_view>

namespace qn {

// The name an in-place conversion writes to: the destination name up to and
// including its first ".", then "000", cut to 64 characters. The first "."
// of the whole text counts, also in a directory part; a name without one
// gives "000" in the current folder.
std::string TempNameFor(std::string_view destName);

} // namespace qn
