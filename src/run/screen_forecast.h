#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "convert/sauce_record.h"
#include "io/file_facts.h"

namespace qn {

// Where a copy ends, and how.
struct CopyEnd {
  enum class Kind {
    Marker,      // the end marker, in a block the filter went through
    FirstInLast, // the first 0x13 of the last block (a marker when 0x10 follows)
    EndByte,     // a 0x1A right after a whole block
    EndOfFile,   // the last byte of the file: no marker at all
  } kind = Kind::EndOfFile;
  bool isMarker = false;
  // The offset of the 0x13 or of the 0x1A; the file's size at its end.
  std::uint64_t offset = 0;
};

// Why a second run of an in-place job would change the screen again.
struct SecondRunChange {
  enum class Cause {
    // The screen is one block, the last, which keeps the leading codes the
    // letters add; the second run adds them again.
    LeadingCodesKept,
    // The last block keeps its codes; a second run finds some of them in a
    // block that its filter goes through.
    CodesLeftInTheLastBlock,
    // The marker that letter 4 adds lands across a block edge, where the
    // second run does not see it, and adds another.
    AddedMarkerAcrossBlocks,
    // The second run's copy ends before the first run's result does.
    EndsEarlier,
    // The result ends in a SAUCE record of its own, which a second run
    // with --strip-sauce leaves out.
    RecordLeftOut,
  } cause = Cause::EndsEarlier;
  // The codes a second run drops, for CodesLeftInTheLastBlock.
  std::uint64_t codes = 0;
  // Where the second run's copy ends; for AddedMarkerAcrossBlocks, the
  // offset of the added marker.
  CopyEnd end;
};

// What a job's screen will become, found by reading the source with the
// run's own filter into a sink that only counts (and keeps a small screen
// to convert it a second time), without writing anything.
struct ScreenForecast {
  std::uint64_t sourceBytes = 0;
  std::uint64_t destinationBytes = 0;
  std::uint64_t codesDropped = 0;
  CopyEnd end;
  // The first 0x13 0x10 that a block edge splits (the 0x13 ends a block
  // the filter goes through) before the copy ends: not the marker the run
  // looks for.
  std::optional<std::uint64_t> markerAcrossBlocks;
  // Traps: what an executable starts with, or many NUL bytes.
  std::string_view executableHeader;
  bool manyNulBytes = false;
  // The record an art editor appended, and how many of the bytes it takes
  // at the file's end (with its comment block and 0x1A) the copy keeps.
  std::optional<SauceRecord> sauce;
  std::uint64_t sauceBytesKept = 0;
  // In place: the bytes a second run would leave, when the screen is small
  // enough to be converted twice in memory, and why they differ, if they do.
  std::optional<std::uint64_t> secondRunBytes;
  std::optional<SecondRunChange> secondRunChange;
  // The result itself, when it is small enough to be kept.
  std::optional<std::vector<unsigned char>> result;

  // The source's bytes after the end of the copy and what ended it (the
  // marker, the 0x13, the 0x1A): none when the copy reached the file's end.
  std::uint64_t BytesAfterTheEnd() const;
};

// Nothing when the bytes cannot be read. With --strip-sauce a second run
// reads the result as the run reads a source, less a record at its end.
std::optional<ScreenForecast> ForecastScreen(FoundBytes source, std::string_view letters,
                                             bool inPlace, bool stripSauce);

} // namespace qn
