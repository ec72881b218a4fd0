#include "run/line_traps.h"

#include <algorithm>

namespace qn {

std::size_t LinesOf(std::string_view field, const SkippedLine& rest) {
  return static_cast<std::size_t>(std::count(field.begin(), field.end(), '\n')) +
         rest.LinesPassed();
}

bool ReadPastTheEnd(std::string_view field, const SkippedLine& rest) {
  return field.empty() && rest.length == 0 && !rest.endedAtCarriageReturn && !rest.stoppedAtEndByte;
}

void NoteLineFeeds(CheckFindings& findings, std::string_view field, const SkippedLine& rest) {
  if (rest.lineFeeds > 0 || field.find('\n') != std::string_view::npos) {
    findings.Warn("the file's lines end in LF alone, so a line runs on to the next CR and the "
                  "fields after it read wrongly or empty; save it with CR LF line ends");
  }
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
