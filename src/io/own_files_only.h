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

// Which file a name met: two looks met one file when they met one device
// and inode.
struct FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
};
FileIdentity IdentityOf(const struct stat& info) noexcept;
bool IsSameFile(const FileIdentity& one, const FileIdentity& other) noexcept;
bool IsSameFile(const struct stat& one, const struct stat& other) noexcept;

// A link is followed only when the user running the program, or the owner
// of the folder that holds the link, owns it: a link that anybody else
// planted in a shared folder could send the job's writes anywhere.
bool MayFollowLink(const struct stat& link, const struct stat& folderHoldingIt);

// Only a regular file is converted in place: a device or a FIFO would be
// replaced by a regular file.
bool MayConvertInPlace(const struct stat& source);

// A name may be removed or replaced (by a rename over it) as the kernel
// allows it: with the right to change its folder, and in a sticky folder
// only by the owner of the name or of the folder.
bool MayRemoveName(const FolderFacts& folder, const struct stat& standing, const Runner& runner);

// What a screen was when the job opened it.
struct FileSnapshot {
  FileIdentity identity;
  off_t size = 0;
  struct timespec modified {};
};
FileSnapshot SnapshotOf(const struct stat& info);

// A screen is replaced or deleted only while its name still denotes the
// file that was read, unchanged: one saved meanwhile by somebody else is
// theirs, not the job's.
bool StillTheFileRead(int folderFd, const std::string& leaf, const FileSnapshot& read);

// Only the job's own unfinished file is ever removed: the name must still
// denote the very file the job created. Safe in a signal handler.
bool RemoveIfStillOurs(int folderFd, const char* leaf, const FileIdentity& ours) noexcept;

} // namespace qn
