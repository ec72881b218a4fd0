#pragma once

#include <functional>

#include "io/own_files_only.h"
#include "io/resolved_name.h"
#include "io/still_the_same_file.h"

namespace qn {

// The steps that end a job by replacing or deleting its source. Each first
// checks that the source's name still denotes the screen that was read, and
// each flushes the folders it changed, so that a power cut loses no name.

// Ends the run unless the name still denotes the screen that was read,
// unchanged.
void RequireTheFileRead(const ResolvedName& screen, const FileSnapshot& read);

// Letter 5 with two names, once the destination is complete and flushed;
// `deleted` is told at once, before the folder is flushed, since from then
// on the screen is only at its destination.
void DeleteSource(const ResolvedName& source, const FileSnapshot& read,
                  const std::function<void()>& deleted);

// Puts the folder's names on stable storage. A folder the run may write
// but not read (such as 0333) cannot be opened to be flushed and is left
// to the file system's own schedule.
void FlushFolder(const UniqueFd& folder);

} // namespace qn
