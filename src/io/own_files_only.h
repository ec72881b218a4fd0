#pragma once

#include <string>
#include <sys/stat.h>
#include <sys/types.h>
#include <time.h>

#include "io/file_facts.h"

namespace qn {

// What a job may do to the files its names lead to. Every rule that keeps a
// run from losing a screen, or from writing outside the names of its job,
// is decided here.

// Two looks met one file when they met one device and inode.
FileIdentity IdentityOf(const struct stat& info) noexcept;
bool IsSameFile(const FileIdentity& one, const FileIdentity& other) noexcept;
bool IsSameFile(const struct stat& one, const struct stat& other) noexcept;

// A link is followed only when the user running the program, the owner of
// the folder that holds the link, or root owns it: a link that anybody else
// planted in a shared folder could send the job's writes anywhere.
bool MayFollowLink(const struct stat& link, const struct stat& folderHoldingIt);

// Only a regular file is converted in place: a device or a FIFO would be
// replaced by a regular file.
bool MayConvertInPlace(const struct stat& source);

// A name may be removed or replaced (by a rename over it) as the kernel
// allows it: with the right to change its folder, and in a sticky folder
// only by the owner of the name or of the folder; an append-only folder
// keeps every name it has.
bool MayRemoveName(const FolderFacts& folder, const struct stat& standing, const Runner& runner);

// An immutable or append-only file keeps its name whatever the folder
// allows: it can be neither deleted nor renamed over.
bool MayLoseItsName(const FileFacts& file);

// An existing file is written into only when the runner or the folder's
// owner owns it, wherever others may write in the folder (sticky, group- or
// world-writable): a file that somebody else planted there could be read by
// them afterwards. The rule Linux applies to regular files and FIFOs in
// sticky folders, here in every shared folder.
bool MayWriteInto(const FolderFacts& folder, const struct stat& file, const Runner& runner);

// What a screen was when the job opened it. The change time moves with
// every write and cannot be set back, so a save that restores the size and
// the modification time still shows.
struct FileSnapshot {
  FileIdentity identity;
  off_t size = 0;
  struct timespec modified {};
  struct timespec changed {};
};
FileSnapshot SnapshotOf(const struct stat& info);

// What a name denotes now, compared with what the job met there.
struct NameNow {
  enum class Is { TheSame, Another, Gone, Unknown } is = Is::TheSame;
  // Why it is unknown: the look-up's own error.
  int hostError = 0;
};

// A screen is replaced or deleted only while its name still denotes the
// file that was read, unchanged: one saved meanwhile by somebody else is
// theirs, not the job's.
NameNow StillTheFileRead(int folderFd, const std::string& leaf, const FileSnapshot& read);

// Whether a name still denotes the file a job opened (and locked), however
// the file looks now.
NameNow StillTheFileOpened(const ResolvedName& where, bool kernelFollows,
                           const struct stat& opened);

// A job holds its screen, and its destination, for its whole length, so
// that a second run can never read a screen while another replaces or
// deletes it, nor write into another run's result. The lock does not wait:
// a second run is refused at once.
class OneRunPerFile {
public:
  enum class Outcome { Held, HeldByAnotherRun, NoLocksHere };
  // Locks the open file until it is closed.
  static Outcome Take(int fd);
};

// Whether a name still denotes the very file the job created: nothing else
// is ever removed, or put in a screen's place.
NameNow StillOurs(int folderFd, const char* leaf, const FileIdentity& ours) noexcept;

// Only the job's own unfinished file is ever removed. Safe in a signal
// handler.
bool RemoveIfStillOurs(int folderFd, const char* leaf, const FileIdentity& ours) noexcept;

} // namespace qn
