#pragma once

#include <optional>

#include "io/file_facts.h"
#include "io/interrupts.h"

namespace qn {

// Whether a job's result stands, said by the very step that made it stand
// (the rename over the screen, the source's deletion or move, a complete
// destination), and the file the job left under its destination's or its
// screen's name, from the step that put it there. A step after it may still
// fail (a folder's flush): the caller holds both all the same. The signal
// handler learns that the result stands too, for its own line, and nothing
// reads it back from there.
struct JobResult {
  bool stands = false;
  std::optional<FileIdentity> left;

  void Stands() {
    stands = true;
    NoteTheJobsResultStands();
  }
};

} // namespace qn
