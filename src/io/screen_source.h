#pragma once

#include <memory>
#include <optional>
#include <string>
#include <sys/stat.h>

#include "io/file_streams.h"
#include "io/resolved_name.h"

namespace qn {

// A job's source screen, open for reading.
struct ScreenSource {
  std::unique_ptr<FileChunkSource> file;
  // The name as the job wrote it, its folders looked up once: the name that
  // letter 5 deletes and that an in-place conversion replaces.
  ResolvedName name;
  // The file as it was when it was opened.
  struct stat opened {};
  // How much to read at a time: a regular file gives up nothing more for
  // being read in large pieces; anything else is read as it always was.
  std::size_t chunkSize = 0;
};

struct SourceOpening {
  std::optional<ScreenSource> source;
  // The name leads through a link the run may not follow.
  bool refusedLink = false;
};

// Opens the source without waiting: a FIFO with no writer reads as empty.
// Nothing (and no refusal) when the name cannot be opened or is a folder:
// the job's handled abort.
SourceOpening OpenScreenSource(const std::string& name);

} // namespace qn
