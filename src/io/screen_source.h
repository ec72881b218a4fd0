#pragma once

#include <memory>
#include <optional>
#include <sys/stat.h>

#include "io/file_facts.h"
#include "io/file_streams.h"

namespace qn {

// A job's source screen, open for reading.
struct ScreenSource {
  std::unique_ptr<FileChunkSource> file;
  // The file as it was when it was opened.
  struct stat opened {};
  // How much to read at a time: a regular file gives up nothing more for
  // being read in large pieces; anything else is read as it always was.
  std::size_t chunkSize = 0;
};

// Opens the source where the job's plan found it, without waiting: a FIFO
// with no writer reads as empty. Nothing when what stands there now is not
// the file the plan looked at, so that the job is planned again.
std::optional<ScreenSource> OpenPlannedSource(const NameFacts& source);

} // namespace qn
