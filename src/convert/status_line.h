#pragma once

#include <string>
#include <string_view>

#include "console/console.h"

namespace qn {

inline constexpr int StatusRow = 8;

// "Processing NAME" on row 8, over whatever the previous job left there.
void ShowStatusLine(Console& console, std::string_view sourceName);

// What the run says of a source it cannot open, the name between the two.
inline constexpr std::string_view MissingSourceBefore = "Input file ";
inline constexpr std::string_view MissingSourceAfter = "not present.  Aborting!";
std::string MissingSourceMessage(std::string_view sourceName);

// Says, with the bell, that the job's source is not there: the run then
// ends with the failure's number as its status.
void ShowMissingSource(Console& console, std::string_view sourceName);

} // namespace qn
