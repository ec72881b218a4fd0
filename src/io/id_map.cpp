/*
 * Parses an id map's text into ranges and tells from such ranges whether an id is unmapped.
 * Parsing is all or nothing: one malformed line discards every range. Empty text gives an empty
 * list, which leaves the overflow id unmapped, whereas no list means every id is mapped.
 */
#include "io/id_map.h"

#include <charconv>
#include <system_error>

namespace qn {

bool IsUnmapped(std::uint32_t id, const IdMap& map) {
  if (!map.mapped || id != map.overflow) {
    return false;
  }
  for (const IdRange& range : *map.mapped) {
    // Subtracting avoids the wrap of first + count: with first 4294967290 and count 10 the sum
    // would be 4, and id 4294967292 would be missed.
    if (id >= range.first && id - range.first < range.count) {
      return false;
    }
  }
  return true;
}

namespace {

// One number after any blanks; false at the end of the line or at
// anything else.
bool ReadNumber(std::string_view& text, std::uint32_t& number) {
  const std::size_t start = text.find_first_not_of(" \t");
  if (start == std::string_view::npos) {
    return false;
  }
  text.remove_prefix(start);
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  if (error != std::errc() || end == text.data()) {
    return false;
  }
  text.remove_prefix(static_cast<std::size_t>(end - text.data()));
  return true;
}

} // namespace

std::optional<std::vector<IdRange>> RangesOfMap(std::string_view text) {
  std::vector<IdRange> ranges;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (line.find_first_not_of(" \t") == std::string_view::npos) {
      continue;
    }
    IdRange range;
    std::uint32_t outside = 0;
    // The second column must parse but is not kept.
    if (!ReadNumber(line, range.first) || !ReadNumber(line, outside) ||
        !ReadNumber(line, range.count) || line.find_first_not_of(" \t") != std::string_view::npos) {
      return std::nullopt;
    }
    ranges.push_back(range);
  }
  return ranges;
}

} // namespace qn
