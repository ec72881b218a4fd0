#pragma once

#include <optional>

#include "convert/sauce_record.h"
#include "io/chunk_stream.h"
#include "io/file_facts.h"
#include "io/job_files.h"
#include "io/still_the_same_file.h"

// --strip-sauce: a regular source whose last 128 bytes begin "SAUCE00" is
// converted as the shorter file that ends where the record begins, less its
// comment block and the one 0x1A right before them (FindSauceRecord).
// Nothing is searched for, the file itself is never changed, and a FIFO or
// a device is converted as it comes: its end is not known before it is
// read.
namespace qn {

// The job's source as the reader is to see it.
class SourceWithoutSauce {
public:
  // Reads the source's last bytes apart; a read that fails ends the job
  // as any read of the source does, and a file that shrank meanwhile as a
  // screen that changed while the job ran.
  SourceWithoutSauce(ScreenSource& source, bool stripSauce);
  ChunkSource& Source() { return shortened_ ? *shortened_ : static_cast<ChunkSource&>(source_); }

  // Once the reader is done with Source(), before the result stands: a
  // regular source that is no longer as it was when the job opened it,
  // whose end it read apart, ends the job as a screen that changed while
  // the job ran. Asks nothing of the file without --strip-sauce, or of a
  // FIFO or a device.
  void ConfirmTheEndStillHolds() const;

private:
  FileChunkSource& source_;
  std::optional<BoundedChunkSource> shortened_;
  // What the look at the end was based on, where there was one.
  std::optional<FileSnapshot> looked_;
};

// The same for the bytes the check reads: they end where the record
// begins, and their last bytes are those before it. Returns the record
// left out; nothing, and the bytes as they were, where there is none.
std::optional<SauceRecord> LeaveOutTheSauceRecord(FoundBytes& bytes);

} // namespace qn
