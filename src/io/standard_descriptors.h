#pragma once

#include <optional>

namespace qn {

// A standard descriptor that was closed and could not be opened on
// /dev/null.
struct UnfilledDescriptor {
  int fd;
  // The host's errno of the failed open.
  int hostError;
};

// Opens each of the standard input, output and error that the caller left
// closed on /dev/null, so that no file the run opens takes its number: the
// log and the failure lines, written on 1 and 2, would land in whatever
// file did. Returns the first that could not be opened; the run must then
// open nothing.
std::optional<UnfilledDescriptor> FillClosedStandardDescriptors();

} // namespace qn
