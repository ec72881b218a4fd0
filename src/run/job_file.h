#pragma once

#include <cstdint>

#include "convert/screen_job.h"
#include "io/text_reader.h"

namespace qn {

struct JobCount {
  std::int16_t count = 0;
  // An error that the run reports only when it draws its closing box.
  int heldBackError = 0;
};

// Reads the job count from the first line that holds a non-blank byte. A
// token that is not a number reads as 0 and is held back as error 106; a
// number that does not fit in 16 bits ends the run with error 201.
JobCount ReadJobCount(TextReader& jobFile);

// Fills the slot from the next three lines: source, destination and option
// letters, each cut to its field's length.
void ReadJob(TextReader& jobFile, ScreenJob& slot);

} // namespace qn
