#pragma once

#include <string>
#include <sys/stat.h>
#include <sys/types.h>

#include "io/file_facts.h"

namespace qn {

// What a job may do to the files its names lead to. Every rule that keeps a
// run from losing a screen, or from writing outside the names of its job,
// is decided here, from facts already looked up: nothing here touches a
// file. The checks that look again at the file system, just before the run
// acts, are in still_the_same_file.h.

// Two looks met one file when they met one device and inode.
FileIdentity IdentityOf(const struct stat& info) noexcept;
bool IsSameFile(const FileIdentity& one, const FileIdentity& other) noexcept;
bool IsSameFile(const struct stat& one, const struct stat& other) noexcept;

// A link is followed only when the user running the program, the owner of
// the folder that holds the link, or root owns it: a link that anybody else
// planted in a shared folder could send the job's writes anywhere.
bool MayFollowLink(const struct stat& link, const struct stat& folderHoldingIt,
                   const Runner& runner);

// Only a regular file is converted in place: a device or a FIFO would be
// replaced by a regular file.
bool MayConvertInPlace(const struct stat& source);

// A name may be removed or replaced (by a rename over it) as the kernel
// allows it: with the right to change its folder, and in a sticky folder
// only by the owner of the name or of the folder; an append-only folder
// keeps every name it has.
bool MayRemoveName(const FolderFacts& folder, const struct stat& standing, const Runner& runner);

// An immutable or append-only file, or one with something mounted on it,
// keeps its name whatever the folder allows: it can be neither deleted nor
// renamed over.
bool MayLoseItsName(const FileFacts& file);

// An existing file is written into only when the runner or the folder's
// owner owns it, wherever others may write in the folder (sticky, group- or
// world-writable): a file that somebody else planted there could be read by
// them afterwards. The rule Linux applies to regular files and FIFOs in
// sticky folders, here in every shared folder.
bool MayWriteInto(const FolderFacts& folder, const struct stat& file, const Runner& runner);

} // namespace qn
