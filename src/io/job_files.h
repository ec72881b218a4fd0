#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <sys/stat.h>

#include "io/file_facts.h"
#include "io/file_streams.h"
#include "io/job_result.h"
#include "io/own_files_only.h"
#include "io/resolved_name.h"
#include "io/still_the_same_file.h"
#include "io/unique_fd.h"

// What a job does with the files its plan found: the source opened, an
// existing destination opened, and the steps that end a job by deleting
// its source, each on the very file the plan looked at.
namespace qn {

// What the run's own name beside a file adds to the file's name (a backup
// is first linked under it beside its backup name, a letter-5 source set
// aside under it):
// the plan refuses a backup name that would not leave room for it.
inline constexpr std::size_t TemporaryBackupNameExtra = 19;

// That name, this run's own, beside the backup name: the backup name,
// ".qn_conv-" and the process's number in ten digits.
inline constexpr std::string_view RunsOwnBackupMark = ".qn_conv-";
std::string TemporaryBackupLeaf(const std::string& backupLeaf);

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
// stops the job with error 5. Nothing, and how the name changed or why it
// could not be opened, when it is not the file the plan looked at; a name
// that cannot be looked at again stops the job with the look's error.
SourceOpening OpenPlannedSource(const NameFacts& source);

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
// already stops the job with error 5) and truncated only once it is known
// to be the file the plan looked at. A FIFO with no reader is refused at
// once. Nothing when the name no longer holds what the plan found; other
// failures stop the job.
std::optional<ExistingDestination> OpenExistingDestination(const NameFacts& destination,
                                                           std::size_t chunkSize);

// An existing destination that a job replaces as a screen in place is
// replaced (under --backup): open, so that the file that takes its place
// gets its rights, and locked against other runs to the end of the job.
struct DestinationToReplace {
  UniqueFd file;
  // What it was when it was opened, for the last look before the rename.
  FileSnapshot opened;
};

// Opens it where the job's plan found it, without changing it. Nothing when
// the name no longer holds what the plan found; other failures stop the job.
std::optional<DestinationToReplace> OpenDestinationToReplace(const NameFacts& destination);

// The steps that end a job by replacing or deleting its source. Each first
// checks that the source's name still denotes the screen that was read, and
// each flushes the folders it changed, so that a power cut loses no name.

// Ends the run unless the name still denotes the screen that was read,
// unchanged.
void RequireTheFileRead(const ResolvedName& screen, const FileSnapshot& read);

// Letter 5 with two names, once the destination is complete and flushed;
// the job's result stands from the deletion, before the folder is flushed,
// since from then on the screen is only at its destination.
void DeleteSource(const ResolvedName& source, const FileSnapshot& read, JobResult& result);

// The source of a letter-5 job, moved out of its name to one of the run's
// own beside it (`aside`, never over anything) before it goes: a move by
// name takes whatever the name holds at that moment, so that only what was
// moved can say whether it is the file read. Anything else is put back
// under the source's name, never over a file that came to stand there
// meanwhile, and the job stops at 0003:0090 (saying where it stands, if it
// could not be put back). A move that fails stops the job at `place`, the
// step's own. False, with nothing moved, where the file system
// cannot give the file that name (a name too long); the caller then acts
// under its last look alone. To be called with the ending signals held:
// the name of the run's own is never the cleanup's to remove, as it holds
// the screen.
bool SetTheSourceAside(const ResolvedName& source, const FileSnapshot& read,
                       const std::string& aside, FailurePlace place);

// A name of the run's own renamed to another without replacing anything;
// where the file system cannot, by a link, which never replaces, and the
// removal of the run's name. False with errno when it fails.
bool RenameWithoutReplacing(int folder, const char* from, const char* to);

// Puts the folder's names on stable storage. A folder the run may write
// but not read (such as 0333) cannot be opened to be flushed and is left
// to the file system's own schedule.
void FlushFolder(const UniqueFd& folder);

} // namespace qn
