#pragma once

#include <string_view>

namespace qn {

// Positions in a job's option letters, counted from 1.
enum OptionPosition : int {
  OptLeadFF = 1,
  OptLeadETX = 2,
  OptLeadSTX = 3,
  OptEndMarker = 4,
  OptDeleteSource = 5,
};

// A position is set by "Y" or "y"; any other letter, or a position past the
// end of the text, is not.
bool IsOptionSet(std::string_view optionLetters, OptionPosition position);

} // namespace qn
