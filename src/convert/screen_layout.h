#pragma once

#include <string_view>

#include "convert/block_filter.h"
#include "io/text_reader.h"
#include "io/text_writer.h"

namespace qn {

// Writes a whole destination: the leading codes the option letters ask for,
// the filtered content of the source, and the fresh end marker if asked. A
// failure to read ends the run only once every whole 128-byte block made
// before it has been handed on.
FilterOutcome WriteScreenLayout(TextReader& source, TextWriter& destination,
                                std::string_view letters);

} // namespace qn
