#pragma once

#include <string>
#include <sys/stat.h>
#include <sys/types.h>
#include <time.h>

#include "io/file_facts.h"
#include "io/resolved_name.h"

namespace qn {

// The looks that the run takes again just before it acts, so that it acts
// only on the very file the job met: nothing is replaced, deleted or
// removed that is not still that file.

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

// Whether a look at a file now shows it as it was when it was read.
bool StillAsRead(const struct stat& now, const FileSnapshot& read);

// The same, but for the change time, which a link or a rename of the file
// moves: the same file, with the bytes it had when it was read.
bool HoldsTheBytesRead(const struct stat& now, const FileSnapshot& read);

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
  // Locks the open file until it is closed, or ends the job: at 0003:00C0
  // when another run holds it (error 5) or the lock fails (the system's
  // reason). Where the file system offers no locks the job goes on
  // without one.
  static void TakeForTheJob(int fd);
  // The same, for a file whose writing handle closes before the job ends:
  // the lock is held by the handle this returns, until it is closed. A
  // handle that cannot be had ends the job at `place`.
  static UniqueFd HoldForTheJob(int fd, FailurePlace place);
};

// Whether a name still denotes the very file the job created: nothing else
// is ever removed, or put in a screen's place.
NameNow StillOurs(int folderFd, const char* leaf, const FileIdentity& ours) noexcept;

// Only the job's own unfinished file is ever removed. Safe in a signal
// handler.
bool RemoveIfStillOurs(int folderFd, const char* leaf, const FileIdentity& ours) noexcept;

} // namespace qn
