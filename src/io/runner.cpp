#include "io/runner.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <fcntl.h>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace qn {

bool IsUnknownUser(uid_t user, const Runner& runner) {
  return IsUnmapped(user, runner.uidMap);
}

bool IsUnknownGroup(gid_t group, const Runner& runner) {
  return IsUnmapped(group, runner.gidMap);
}

namespace {

mode_t UmaskOfThisProcess() {
  // The mask can only be read by setting one, so it is 0 until the next call restores it: no other
  // thread may create files meanwhile.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return mask;
}

// Read with the system's calls rather than a stream: the streams are all
// that would bring in the C++ locale, whose start-up every run would pay,
// whether or not it ever asks what these files say.
std::optional<std::string> TextOf(const char* file) {
  const int fd = ::open(file, O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    return std::nullopt;
  }
  std::string text;
  std::array<char, 8191> chunk{};
  for (;;) {
    const ssize_t got = ::read(fd, chunk.data(), chunk.size());
    if (got < 0 && errno == EINTR) {
      continue;
    }
    if (got < 0) {
      ::close(fd);
      return std::nullopt;
    }
    if (got == 0) {
      break;
    }
    text.append(chunk.data(), static_cast<std::size_t>(got));
  }
  ::close(fd);
  return text;
}

// A map that cannot be read is taken to map everything: without /proc (a
// bare chroot) the run cannot tell, and the kernel still refuses what it
// must.
IdMap MapOfThisProcess(const char* mapFile, const char* overflowFile) {
  IdMap map;
  if (const std::optional<std::string> text = TextOf(mapFile)) {
    map.mapped = RangesOfMap(*text);
  }
  if (const std::optional<std::string> text = TextOf(overflowFile)) {
    std::uint32_t overflow = 0;
    const char* const end = text->data() + text->size();
    // Parsing stops at the newline, so "65534\n" gives 65534; text that is no number, or one too
    // large, leaves the default.
    if (std::from_chars(text->data(), end, overflow).ec == std::errc()) {
      map.overflow = overflow;
    }
  }
  return map;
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
    // The second call returns how many it wrote; a failure (-1) becomes 0 and leaves the list
    // empty.
    runner.groups.resize(
        static_cast<std::size_t>(std::max(0, ::getgroups(count, runner.groups.data()))));
  }
  runner.umask = UmaskOfThisProcess();
  runner.uidMap = MapOfThisProcess("/proc/self/uid_map", "/proc/sys/kernel/overflowuid");
  runner.gidMap = MapOfThisProcess("/proc/self/gid_map", "/proc/sys/kernel/overflowgid");
  if (const std::optional<std::string> text = TextOf("/proc/sys/fs/protected_hardlinks")) {
    // "0\n" turns it off; any other text, even an empty one, counts as on.
    runner.protectedHardLinks = !text->starts_with('0');
  }
  return runner;
}

} // namespace qn
