#pragma once

#include <cstddef>
#include <string>

namespace qn {

inline constexpr std::size_t MaxNameLength = 64;
inline constexpr std::size_t MaxOptionLetters = 5;

// One conversion: a source screen, where the result goes, and the job's
// option letters. Names are byte strings handed to the file system as is.
struct ScreenJob {
  std::string SourceName;
  std::string DestName;
  std::string OptionLetters;
};

} // namespace qn
