#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "io/file_facts.h"
#include "io/job_result.h"
#include "io/resolved_name.h"
#include "io/still_the_same_file.h"

// How a job keeps, under --backup, the file it replaces or deletes: under a
// backup name in the file's own folder, as the plan chose it. The backup is
// always the very file the job read, never a copy: the same owner, mode,
// ACL and attributes, in no time and no space.
namespace qn {

// A backup name as the plan chose it.
struct KeptName {
  // The last component, in the folder of the file it keeps.
  std::string leaf;
  // The older backup that stands there now, a regular file, which the new
  // one takes the place of; nothing when the name is free.
  std::optional<FileIdentity> older;
};

// What the name a backup is first linked under adds to the backup name,
// when an older backup is to be replaced: the plan refuses a backup name
// that would not leave room for it.
inline constexpr std::size_t TemporaryBackupNameExtra = 19;

// That name, this run's own, beside the backup name.
std::string TemporaryBackupLeaf(const std::string& backupLeaf);

// In place, or for a destination replaced, once the last look has found the
// screen to be the file read (RequireTheFileRead), and before anything
// takes its name: a hard link of it under its backup name, confirmed to be
// the file read (a link of anything else is removed again, and the job
// stops). Over an older backup the link is made under the temporary name
// and then renamed over it, so that a whole backup stands at every moment.
// The folder is flushed, so that a power cut never keeps the rename over
// the screen without its backup. Returns the screen as it is once linked
// (a link changes its change time), for the look just before the rename.
FileSnapshot LinkTheBackup(const ResolvedName& screen, const FileSnapshot& read,
                           const KeptName& backup);

// Letter 5: the source takes its backup name in place of being deleted,
// once it is still the file read; the job's result stands from then, and
// the folder is flushed.
void MoveTheSourceToItsBackup(const ResolvedName& source, const FileSnapshot& read,
                              const KeptName& backup, JobResult& result);

} // namespace qn
