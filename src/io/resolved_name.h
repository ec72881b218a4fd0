#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <sys/types.h>

#include "io/runner.h"
#include "io/stop.h"
#include "io/unique_fd.h"

namespace qn {

// A name whose folders have been looked up once. Everything a job later does
// with it (open, create, rename, delete, flush) goes through the folder
// handle, so a folder swapped or moved meanwhile changes nothing.
struct ResolvedName {
  UniqueFd folder;
  // The last component as written: a link here is the link itself. A name
  // that ends in "/" has "." here.
  std::string leaf;
  // The owner of another user's link (neither the runner's nor root's) on
  // the way here: the name may end only where they could lead it
  // (MayEndUnder).
  std::optional<uid_t> linkOwner{};
};

struct NameLookup {
  std::optional<ResolvedName> name;
  Stop failure;
};

// Looks up the folders of a name relative to the current folder, following
// only the links the runner may follow.
NameLookup ResolveName(std::string_view path, const Runner& runner);

// The same folder handle once more, for a second name in it.
UniqueFd SameFolder(const UniqueFd& folder);

// Whether two handles are of one folder.
bool IsSameFolder(const UniqueFd& one, const UniqueFd& other);

struct LeafStatus {
  // Nothing when no file stands there (after links).
  std::optional<struct stat> info;
  // The folder and name the file was found under after links, or where it
  // would be created.
  std::optional<ResolvedName> where;
  // The last step is one of the kernel's own links (under /proc), which
  // only the kernel can follow: it is opened as it stands.
  bool kernelFollows = false;
  Stop failure;
  // Where the links lead, named from the shown text of the name as links
  // read: for showing only.
  std::string whereText;
};

// What opening the last component would meet, under the same link rule,
// found without opening it. The text is how the name is shown.
LeafStatus StatFollowingLinks(const ResolvedName& name, std::string_view shownText,
                              const Runner& runner);

// Opens what a look-up found, never following a link but the kernel's own:
// a link that appeared there since is not the file that was looked at.
UniqueFd OpenFound(const ResolvedName& where, bool kernelFollows, int flags, mode_t mode = 0);

} // namespace qn
