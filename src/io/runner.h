#pragma once

#include <sys/types.h>
#include <vector>

#include "io/id_map.h"

namespace qn {

// Who runs the program, as the kernel sees it when it checks a right.
struct Runner {
  uid_t user = 0;
  // The group a file the runner creates gets, unless its folder gives its own.
  gid_t group = 0;
  // The other groups the runner belongs to.
  std::vector<gid_t> groups;
  // Passes the owner checks of sticky folders and may give files away, as
  // root does.
  bool privileged = false;
  // Taken from the permission bits of a new copy, as cp does.
  mode_t umask = 022;
  // The owners and groups its user namespace knows: a file may be given
  // only to those.
  IdMap uidMap{};
  IdMap gidMap{};
  // The kernel's protected hard links (fs.protected_hardlinks): only a
  // file's owner, root, or a user who may read and write it may give it
  // another name. Taken to be on where it cannot be read, as most systems
  // set it.
  bool protectedHardLinks = true;
};

// Whether the screen's owner or group is one the runner's user namespace
// does not know (a rootless container, for one): no file can be given to
// them there.
bool IsUnknownUser(uid_t user, const Runner& runner);
bool IsUnknownGroup(gid_t group, const Runner& runner);

// This process, as it runs now. Its user namespace's maps are read once,
// here.
Runner RunnerOfThisProcess();

} // namespace qn
