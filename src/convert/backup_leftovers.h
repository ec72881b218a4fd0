#pragma once

#include <optional>
#include <string>

#include "convert/job_naming.h"
#include "io/file_facts.h"
#include "io/stop.h"

// What a run killed outright (kill -9, a power cut) may leave beside a
// backup name: the name its backup is first linked under, the backup name
// followed by ".qn_conv-" and a process's number. Killed before the rename
// over the screen, that is another name of the screen as it is; between
// that rename and the backup's own, the screen's original, a file on its
// own; on a file system that renames only by linking, another name of the
// backup made. The run's own name is never its to remove, whichever run
// made it: a process's number comes round again, in a PID namespace at
// once, and a file on its own may be the only original there is.
namespace qn {

// A job whose backup name has such a name beside it (as its naming found
// them) is refused before anything is written, at 0003:0110, in words that
// say what the name is, with its size and modification time, and what to do
// with it. Where the folder's names cannot be read nothing is found, and
// only the run's own name, should it stand, stops the job, at its link.
std::optional<Stop> RefuseWhatAStoppedRunLeft(const std::string& keptText,
                                              const FileFacts& keptFile,
                                              const BackupNaming& backup);

} // namespace qn
