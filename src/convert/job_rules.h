#pragma once

#include <optional>
#include <sys/stat.h>
#include <sys/types.h>

#include "io/file_facts.h"
#include "io/given_rights.h"
#include "io/runner.h"

// What a job may do to the files its names lead to, and the rights of a
// file it creates: every rule that keeps a run from losing a screen, from
// writing outside the names of its job, or from giving anyone a right they
// did not have, decided from facts already looked up. The plan applies
// them; nothing here touches a file.
namespace qn {

// Only a regular file is converted in place: a device or a FIFO would be
// replaced by a regular file.
bool MayConvertInPlace(const struct stat& source);

// A name may be removed or replaced (by a rename over it) as the kernel
// allows it: with the right to change its folder, and in a sticky folder
// only by the owner of the name or of the folder, or by root where its user
// namespace knows the name's owner and group; an append-only folder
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

// Why the runner may not give a file another name (a hard link, as a
// backup is), as the kernel decides it.
enum class NoHardLink {
  // Its file system gives a file one name only.
  NotKept,
  // It has as many names as its file system allows.
  TooManyNames,
  // Its owner or group is not known in the user namespace: the kernel
  // links no such file.
  UnknownOwner,
  // The kernel's protected hard links: only its owner, root, or a user who
  // may read and write it links a file, and never one that is set-user-ID,
  // or set-group-ID and executable by its group.
  Protected,
};

// Nothing when the runner may link the file in its folder.
std::optional<NoHardLink> WhyNoHardLink(const FileFacts& file, const FolderFacts& folder,
                                        const Runner& runner);

enum class NewFileUse {
  // A new destination of a job that keeps its source: a copy, with the
  // source's permission bits less the umask, as cp gives them.
  Copy,
  // A new destination of a job with letter 5: the screen moves there.
  Move,
  // The temporary file of an in-place job, which becomes the screen.
  InPlace,
};

// The one rule for the rights of every file a job creates, decided before
// the job creates anything, from the screen and the folder as they stand.
FileRights RightsOfNewFile(NewFileUse use, const FileFacts& screen, const FolderFacts& folder,
                           const Runner& runner);

// What the runner will find the file to be once it has those rights: its
// kind, owner, group and mode, its ACL, and whether the runner may read and
// write it. Its place on the disk is not known before it exists, nor its
// size.
FileFacts FactsOfNewFile(const FileRights& rights, const FileFacts& screen, const Runner& runner);

} // namespace qn
