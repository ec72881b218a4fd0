#include "io/runner.h"

#include <algorithm>
#include <sys/stat.h>
#include <unistd.h>

namespace qn {

namespace {

mode_t UmaskOfThisProcess() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return mask;
}

} // namespace

Runner RunnerOfThisProcess() {
  Runner runner;
  runner.user = ::geteuid();
  runner.group = ::getegid();
  runner.privileged = runner.user == 0;
  const int count = ::getgroups(0, nullptr);
  if (count > 0) {
    runner.groups.resize(static_cast<std::size_t>(count));
    runner.groups.resize(
        static_cast<std::size_t>(std::max(0, ::getgroups(count, runner.groups.data()))));
  }
  runner.umask = UmaskOfThisProcess();
  return runner;
}

} // namespace qn
