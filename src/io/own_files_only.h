#pragma once

#include <optional>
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

// Whose word a name's links are taken at. The runner's links and root's
// are followed as they lead; a link of anybody else, who may have planted
// it wherever the run goes, leads the rest of the name only where its owner
// could go with their own rights: through folders and on further links of
// theirs or root's, to a file of theirs or, where no file stands, into a
// folder of theirs. The transition Linux checks for links in sticky
// folders, here after every other user's link.

// Whose link the rest of a name is under once this link is followed:
// nobody's while every link so far was the runner's or root's, and from the
// first link of another user on, that user's.
std::optional<uid_t> LinkOwnerAfter(const struct stat& link, std::optional<uid_t> linkOwner,
                                    const Runner& runner);

// A link, or a folder, met after another user's link: only root's and
// that user's are passed. Before any such link, everything is.
bool MayPassUnder(const struct stat& linkOrFolder, std::optional<uid_t> linkOwner);

// Where a name under another user's link may end: in a file of theirs, or,
// when no file stands there (file is null), in a folder of theirs, so that
// a link left dangling into a folder such as /etc creates nothing there.
bool MayEndUnder(std::optional<uid_t> linkOwner, const struct stat* file,
                 const struct stat& folder);

// The same for what a look found after its links.
bool EndsWhereItsLinksMayLead(const NameFacts& name);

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
