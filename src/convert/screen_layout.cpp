#include "convert/screen_layout.h"

#include "convert/block_filter.h"
#include "convert/option_letters.h"
#include "io/fatal_report.h"

namespace qn {

namespace {

FilterOutcome WriteLayout(TextReader& source, TextWriter& destination, std::string_view letters) {
  for (const OptionMeaning& option : OptionMeanings) {
    if (option.leadingCode != 0 && IsOptionSet(letters, option.position)) {
      destination.Put(option.leadingCode);
    }
  }
  const FilterOutcome outcome = FilterBlocks(source, destination);
  if (IsOptionSet(letters, OptEndMarker)) {
    destination.Put(MarkerFirst);
    destination.Put(MarkerSecond);
    destination.PutLineEnd();
  }
  return outcome;
}

} // namespace

FilterOutcome WriteScreenLayout(TextReader& source, TextWriter& destination,
                                std::string_view letters) {
  try {
    return WriteLayout(source, destination, letters);
  } catch (const Stop&) {
    // A read that fails finds the destination holding every whole block
    // that was ready before it, as a writer of 128-byte chunks would have
    // written them, however large the writer's own chunks.
    destination.HandOnWholeBlocks();
    throw;
  }
}

} // namespace qn
