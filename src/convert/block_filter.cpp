#include "convert/block_filter.h"

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

namespace qn {

namespace {

// Slots 1 to 128 hold a block. Slot 129 is the look-ahead partner of slot
// 128 and never holds 0x10, so a marker split across two blocks is never
// seen; slot 0 is not used.
using BlockBuffer = std::array<unsigned char, BlockSize + 2>;

constexpr std::size_t WordSize = sizeof(std::uint64_t);

bool IsStrippedCode(unsigned char byte) {
  return byte == 0x02 || byte == 0x0C || byte == 0x03;
}

constexpr std::uint64_t EveryByte(unsigned char value) {
  return 0x0101010101010101ULL * value;
}

// Sets the top bit of the lowest byte of the word that equals the value
// (higher bits may be set too, but never below it).
constexpr std::uint64_t MatchingBytes(std::uint64_t word, unsigned char value) {
  const std::uint64_t differs = word ^ EveryByte(value);
  return (differs - EveryByte(0x01)) & ~differs & EveryByte(0x80);
}

// Most of a screen is plain text, so eight bytes at a time are searched for
// the first one that needs a look of its own: a code to drop or a 0x13.
// Returns how many bytes at the start of the word are plain.
std::size_t PlainBytesAt(const unsigned char* bytes) {
  std::uint64_t word = 0;
  std::memcpy(&word, bytes, sizeof word);
  const std::uint64_t special = MatchingBytes(word, 0x02) | MatchingBytes(word, 0x03) |
                                MatchingBytes(word, 0x0C) | MatchingBytes(word, MarkerFirst);
  if (special == 0) {
    return WordSize;
  }
  return static_cast<std::size_t>(std::countr_zero(special)) / 8;
}

// Reads the next block; past the end of the source the slots hold 0x1A.
// Returns how many slots came from the source.
std::size_t FillBlock(TextReader& source, BlockBuffer& block) {
  return source.ReadBytes(block.data() + 1, BlockSize);
}

// Passes a looped block on without its stripped codes, up to the marker if
// the block holds one. Returns whether it did.
bool PassLoopedBlock(const BlockBuffer& block, TextWriter& destination) {
  // Room for a whole word past the last kept byte.
  std::array<unsigned char, BlockSize + WordSize> kept;
  std::size_t keptCount = 0;
  bool markerFound = false;
  for (std::size_t slot = 1; slot <= BlockSize && !markerFound;) {
    if (slot + WordSize <= BlockSize + 1) {
      const std::size_t plain = PlainBytesAt(&block[slot]);
      std::memcpy(&kept[keptCount], &block[slot], WordSize);
      keptCount += plain;
      slot += plain;
      if (plain == WordSize) {
        continue;
      }
    }
    const unsigned char byte = block[slot];
    if (byte == MarkerFirst && block[slot + 1] == MarkerSecond) {
      markerFound = true;
    } else if (!IsStrippedCode(byte)) {
      kept[keptCount++] = byte;
    }
    ++slot;
  }
  destination.Put(kept.data(), keptCount);
  return markerFound;
}

} // namespace

void FilterBlocks(TextReader& source, TextWriter& destination) {
  BlockBuffer block{};
  bool markerFound = false;
  std::size_t fromSource = FillBlock(source, block);

  // The end test runs between blocks only, so the block read last never
  // passes through here: it is the tail.
  while (!source.AtEnd() && !markerFound) {
    markerFound = PassLoopedBlock(block, destination);
    fromSource = FillBlock(source, block);
  }

  if (!markerFound) {
    // The tail is not filtered. It ends at its first 0x13, or with the last
    // byte of the source when it has none, never with the 0x1A fill.
    std::size_t end = 1;
    while (end <= fromSource && block[end] != MarkerFirst) {
      ++end;
    }
    destination.Put(block.data() + 1, end - 1);
  }
}

} // namespace qn
