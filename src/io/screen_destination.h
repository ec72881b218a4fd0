#pragma once

#include <memory>
#include <optional>

#include "io/file_facts.h"
#include "io/file_streams.h"
#include "io/unique_fd.h"

namespace qn {

// An existing destination of a job whose two names differ, open for
// writing.
struct ExistingDestination {
  std::unique_ptr<FileChunkSink> file;
  // Only a regular file is flushed and locked; a device or a FIFO has
  // nothing to keep.
  bool regular = false;
  // Holds the lock on a regular file to the end of the job, after the
  // writing handle is closed.
  UniqueFd lock;
};

// Opens the destination where the job's plan found it. A regular file is
// locked against other runs to the end of the job (one that holds it
// already ends the run with error 5) and truncated only once it is known
// to be the file the plan looked at. A FIFO with no reader is refused at
// once. Nothing when the name no longer holds what the plan found; other
// failures end the run.
std::optional<ExistingDestination> OpenExistingDestination(const NameFacts& destination,
                                                           std::size_t chunkSize);

} // namespace qn
