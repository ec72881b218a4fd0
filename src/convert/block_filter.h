#pragma once

#include <cstddef>

#include "io/text_reader.h"
#include "io/text_writer.h"

namespace qn {

inline constexpr std::size_t BlockSize = 128;
inline constexpr unsigned char MarkerFirst = 0x13;
inline constexpr unsigned char MarkerSecond = 0x10;

// Copies a screen's content: block by block, without the codes 0x02, 0x0C
// and 0x03, up to the end-of-screen marker 0x13 0x10. The last block is
// copied as it stands up to its first 0x13.
void FilterBlocks(TextReader& source, TextWriter& destination);

} // namespace qn
