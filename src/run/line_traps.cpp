/*
 * Interprets what SkipLine reported about a line's end, for a check that keeps its place in
 * JobFileReading.
 */
#include "run/line_traps.h"

namespace qn {

std::size_t LinesOf(const SkippedLine& rest) {
  return rest.endedAtLineEnd ? 1 : 0;
}

bool ReadPastTheEnd(std::string_view field, const SkippedLine& rest) {
  // An empty line that has its line end is a real, empty field, so it does not count.
  return field.empty() && rest.length == 0 && !rest.endedAtLineEnd && !rest.stoppedAtEndByte;
}

void NoteEndByte(CheckFindings& findings, JobFileReading& reading, const SkippedLine& rest,
                 const std::string& where, const std::string& whatItCuts) {
  if (!rest.stoppedAtEndByte || reading.endByteNoted) {
    return;
  }
  reading.endByteNoted = true;
  findings.Warn(where +
                " holds a 0x1A, where the run's reading of the job file ends: " + whatItCuts);
}

} // namespace qn
