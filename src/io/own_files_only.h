#pragma once

#include <optional>
#include <string>
#include <sys/stat.h>
#include <sys/types.h>

#include "io/file_identity.h"
#include "io/runner.h"

namespace qn {

// Which file a look met, and whose word its links are taken at: the rule
// the look-up itself applies, since a link the run may not follow is never
// followed. Decided from facts already looked up: nothing here touches a
// file. What a job may then do to the files it found is decided beside its
// plan (convert/job_rules.h); the checks that look again just before the
// run acts are in still_the_same_file.h.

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

} // namespace qn
