#pragma once

#include <sys/types.h>
#include <vector>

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
};

// This process, as it runs now.
Runner RunnerOfThisProcess();

} // namespace qn
