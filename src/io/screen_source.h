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
  // Taken once, from `opened`, rather than asked of the file again.
  std::size_t chunkSize = 0;
};

// What the plan found under a job's name is not there any more, or cannot
// be opened: a file it may no longer read, too many open files, a failing
// disk. Only another file, or none, is a change of the name.
enum class NameChanged { No, Gone, Another, NotOpened };

struct LookedAtFile {
  UniqueFd fd;
  struct stat opened {};
  NameChanged changed = NameChanged::No;
  // Why it was not opened, for NotOpened.
  int hostError = 0;
};

// Opens for reading, without waiting (a FIFO with no writer reads as
// empty), the file a look found, and confirms it is that very file: an
// invalid handle, and how the name changed or why it failed, when it is not.
LookedAtFile OpenTheFileLookedAt(const NameFacts& name);

struct SourceOpening {
  std::optional<ScreenSource> source;
  NameChanged changed = NameChanged::No;
  int hostError = 0;
};

// Opens the source where the job's plan found it, without waiting (a FIFO
// with no writer reads as empty), and locks a regular file against other
// runs until it is closed, at the end of the job: one that holds it already
// ends the run with error 5. Nothing, and how the name changed or why it
// could not be opened, when it is not the file the plan looked at; a name
// that cannot be looked at again ends the run with the look's error.
SourceOpening OpenPlannedSource(const NameFacts& source);

} // namespace qn
