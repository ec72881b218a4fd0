#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace qn {

// Ids that a user namespace maps: first..first+count-1, as the namespace
// sees them (the first column of /proc/self/uid_map or gid_map).
struct IdRange {
  std::uint32_t first = 0;
  std::uint32_t count = 0;
};

// Which owners and groups the runner's user namespace knows. A file of one
// it does not know shows the overflow id, and nobody in the namespace, root
// included, may give a file to it.
struct IdMap {
  // Nothing when every id is mapped: the initial namespace, or a map that
  // could not be read.
  std::optional<std::vector<IdRange>> mapped;
  // What the kernel shows for an id it does not map.
  std::uint32_t overflow = 65534;
};

// An id the namespace does not know: the overflow id, outside every mapped
// range. On an ordinary host a file may belong to 65534 itself.
bool IsUnmapped(std::uint32_t id, const IdMap& map);

// The ranges of a map file's text; nothing when it is no such text.
std::optional<std::vector<IdRange>> RangesOfMap(std::string_view text);

} // namespace qn
