#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "io/text_reader.h"
#include "io/text_writer.h"

namespace qn {

inline constexpr std::size_t BlockSize = 128;
inline constexpr unsigned char MarkerFirst = 0x13;
inline constexpr unsigned char MarkerSecond = 0x10;
// The codes every block but the last loses. Each way of filtering below
// finds them from this list alone.
inline constexpr std::array<unsigned char, 3> StrippedCodes = {0x02, 0x03, 0x0C};

// How a copy went, block by block, for those who want to say what a screen
// becomes without writing it to a file (the check writes it to a sink that
// counts).
struct FilterOutcome {
  // Blocks that went through the filter; the last of them held the marker
  // when it was found.
  std::uint64_t filteredBlocks = 0;
  // What those blocks kept.
  std::uint64_t filteredBytesKept = 0;
  // The marker's place in its block, when a filtered block held it.
  std::optional<std::size_t> markerInBlock;
  // The tail, the block read last, when no marker was found before it: how
  // many of its bytes came from the source and were copied, and whether a
  // 0x13 stopped it (followed by 0x10: a marker).
  std::size_t tailFromSource = 0;
  std::size_t tailCopied = 0;
  bool tailStoppedAt13 = false;
  bool tailStoppedAtMarker = false;
};

// The ways of filtering a block, from the plainest to the fastest. Each
// gives the same bytes; the run takes the fastest the processor has.
enum class FilterVariant { Plain, Sse2, Ssse3, Avx2 };

// The variants this processor can run, the plainest first.
std::span<const FilterVariant> FilterVariantsHere();
FilterVariant FastestFilterVariant();
const char* NameOf(FilterVariant variant);

// Copies a screen's content: block by block, without the stripped codes,
// up to the end-of-screen marker 0x13 0x10. The last block is copied as it
// stands up to its first 0x13.
FilterOutcome FilterBlocks(TextReader& source, TextWriter& destination);
FilterOutcome FilterBlocks(TextReader& source, TextWriter& destination, FilterVariant variant);

// One block that goes through the filter (not the last): its bytes without
// the codes, up to a marker, written to `kept`, which may be the block
// itself. Returns how many were kept; sets markerFound at a marker. For
// code that runs the block rules around it itself.
std::size_t FilterBlockBeforeTheLast(FilterVariant variant, const unsigned char* block,
                                     unsigned char* kept, bool& markerFound);

} // namespace qn
