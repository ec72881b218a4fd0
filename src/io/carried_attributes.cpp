#include "io/carried_attributes.h"

#include <cerrno>
#include <optional>
#include <string>
#include <string_view>
#include <sys/xattr.h>
#include <vector>

#include "io/fatal_report.h"
#include "io/host_error.h"

namespace qn {

namespace {

constexpr std::string_view AccessAcl = "system.posix_acl_access";

bool IsCarried(std::string_view name) {
  return name == AccessAcl || name.starts_with("user.") || name.starts_with("security.");
}

// Only security attributes are the kernel's or an administrator's to set:
// a run that may not set them leaves them to the file's own defaults.
bool MustCarry(std::string_view name) {
  return !name.starts_with("security.");
}

[[noreturn]] void ReportCarryFailure(int hostError) {
  FatalHostError(hostError, FileOperation::Other, FailurePlace::AttributesCopy);
}

// A list or a value, read through a size query first; the size may grow
// in between, so it is asked again until the read fits. Nothing when the
// file system keeps no attributes or the one asked for is gone.
template <typename Read> std::optional<std::vector<char>> ReadSized(Read read) {
  std::vector<char> bytes;
  for (;;) {
    const ssize_t size = read(nullptr, 0);
    if (size < 0) {
      if (errno == ENOTSUP || errno == ENODATA) {
        return std::nullopt;
      }
      ReportCarryFailure(errno);
    }
    if (size == 0) {
      return bytes;
    }
    bytes.resize(static_cast<std::size_t>(size));
    const ssize_t got = read(bytes.data(), bytes.size());
    if (got >= 0) {
      bytes.resize(static_cast<std::size_t>(got));
      return bytes;
    }
    if (errno != ERANGE) {
      ReportCarryFailure(errno);
    }
  }
}

} // namespace

void CarryAttributes(int fromFd, int toFd) {
  const std::vector<char> names = ReadSized([&](char* into, std::size_t size) {
                                    return ::flistxattr(fromFd, into, size);
                                  }).value_or(std::vector<char>());
  for (std::size_t at = 0; at < names.size();) {
    const std::string_view name(names.data() + at);
    at += name.size() + 1;
    if (!IsCarried(name)) {
      continue;
    }
    const std::string key(name);
    const std::optional<std::vector<char>> value = ReadSized(
        [&](char* into, std::size_t size) { return ::fgetxattr(fromFd, key.c_str(), into, size); });
    if (value && ::fsetxattr(toFd, key.c_str(), value->data(), value->size(), 0) != 0 &&
        MustCarry(name)) {
      ReportCarryFailure(errno);
    }
  }
}

} // namespace qn
