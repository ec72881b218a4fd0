#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "io/text_reader.h"
#include "run/check_findings.h"

namespace qn {

// Where the check's reading of the job file stands.
struct JobFileReading {
  // The line that the next field starts on, as an editor counts lines.
  std::size_t line = 1;
  bool endByteNoted = false;
};

// The lines a field and the rest of its line take: one, unless the text
// ended (or met a 0x1A) before the line did.
std::size_t LinesOf(const SkippedLine& rest);

// The field was read where nothing was left of the file.
bool ReadPastTheEnd(std::string_view field, const SkippedLine& rest);

// A 0x1A is the end of a text file for the run: nothing after it is read.
// Said once, where it is first met.
void NoteEndByte(CheckFindings& findings, JobFileReading& reading, const SkippedLine& rest,
                 const std::string& where, const std::string& whatItCuts);

} // namespace qn
