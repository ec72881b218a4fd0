#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "io/file_facts.h"

namespace qn {

// What a job's screen will become, found by reading the source with the
// run's own filter into a sink that only counts (and keeps a small screen
// to convert it a second time), without writing anything.
struct ScreenForecast {
  std::uint64_t sourceBytes = 0;
  std::uint64_t destinationBytes = 0;
  std::uint64_t codesDropped = 0;
  enum class End {
    Marker,      // the end marker, in a block the filter went through
    FirstInLast, // the first 0x13 of the last block (a marker when 0x10 follows)
    EndByte,     // a 0x1A right after a whole block
    EndOfFile,   // the last byte of the file: no marker at all
  } end = End::EndOfFile;
  bool endIsMarker = false;
  // Where the copy ends: the offset of the 0x13 or of the 0x1A.
  std::uint64_t endOffset = 0;
  // Traps: what an executable starts with, or many NUL bytes.
  std::string_view executableHeader;
  bool manyNulBytes = false;
  // In place: the bytes a second run would leave, when the screen is small
  // enough to be converted twice in memory.
  std::optional<std::uint64_t> secondRunBytes;
  bool secondRunChanges = false;
  // The result itself, when it is small enough to be kept.
  std::optional<std::vector<unsigned char>> result;
};

// Nothing when the bytes cannot be read.
std::optional<ScreenForecast> ForecastScreen(FoundBytes source, std::string_view letters,
                                             bool inPlace);

} // namespace qn
