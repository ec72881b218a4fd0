#pragma once

#include <string>
#include <string_view>

#include "console/console.h"
#include "io/handled_abort.h"

namespace qn {

inline constexpr int StatusRow = 8;

// "Processing NAME" on row 8, over whatever the previous job left there.
void ShowStatusLine(Console& console, std::string_view sourceName);

// What the run says of a source it cannot open, the name between the two.
inline constexpr std::string_view MissingSourceBefore = "Input file ";
inline constexpr std::string_view MissingSourceAfter = "not present.  Aborting!";
std::string MissingSourceMessage(std::string_view sourceName);

// Ends the run, with the abort's number as its status, after saying that
// the source is not there.
[[noreturn]] void AbortForMissingSource(Console& console, std::string_view sourceName,
                                        const HandledAbort& abort);

} // namespace qn
