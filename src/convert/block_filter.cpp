#include "convert/block_filter.h"

#include <array>

namespace qn {

namespace {

// Slots 1 to 128 hold a block. Slot 129 is the look-ahead partner of slot
// 128 and never holds 0x10, so a marker split across two blocks is never
// seen; slot 0 is not used.
using BlockBuffer = std::array<unsigned char, BlockSize + 2>;

bool IsStrippedCode(unsigned char byte) {
  return byte == 0x02 || byte == 0x0C || byte == 0x03;
}

// Reads the next block; past the end of the source the slots hold 0x1A.
// Returns how many slots came from the source.
std::size_t FillBlock(TextReader& source, BlockBuffer& block) {
  std::size_t fromSource = 0;
  for (std::size_t slot = 1; slot <= BlockSize; ++slot) {
    if (!source.Exhausted()) {
      fromSource = slot;
    }
    block[slot] = source.ReadByte();
  }
  return fromSource;
}

} // namespace

void FilterBlocks(TextReader& source, TextWriter& destination) {
  BlockBuffer block{};
  bool markerFound = false;
  std::size_t fromSource = FillBlock(source, block);

  // The end test runs between blocks only, so the block read last never
  // passes through here: it is the tail.
  while (!source.AtEnd() && !markerFound) {
    for (std::size_t slot = 1; slot <= BlockSize; ++slot) {
      if (block[slot] == MarkerFirst && block[slot + 1] == MarkerSecond) {
        markerFound = true;
        break;
      }
      if (!IsStrippedCode(block[slot])) {
        destination.Put(block[slot]);
      }
    }
    fromSource = FillBlock(source, block);
  }

  if (!markerFound) {
    // The tail is not filtered. It ends at its first 0x13, or with the last
    // byte of the source when it has none, never with the 0x1A fill.
    for (std::size_t slot = 1; slot <= fromSource && block[slot] != MarkerFirst; ++slot) {
      destination.Put(block[slot]);
    }
  }
}

} // namespace qn
