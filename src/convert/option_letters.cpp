#include "convert/option_letters.h"

#include "convert/block_filter.h"
#include "io/stop.h"

namespace qn {

bool IsOptionSet(std::string_view optionLetters, OptionPosition position) {
  const auto index = static_cast<std::size_t>(position - 1);
  if (index >= optionLetters.size()) {
    return false;
  }
  return optionLetters[index] == 'Y' || optionLetters[index] == 'y';
}

bool IsOptionLetter(char letter) {
  return letter == 'Y' || letter == 'y' || letter == 'N' || letter == 'n';
}

namespace {

FilterOutcome WriteLayout(TextReader& source, TextWriter& destination, std::string_view letters,
                          const std::function<void()>& whenRead) {
  for (const OptionMeaning& option : OptionMeanings) {
    if (option.leadingCode != 0 && IsOptionSet(letters, option.position)) {
      destination.Put(option.leadingCode);
    }
  }
  const FilterOutcome outcome = FilterBlocks(source, destination);
  if (whenRead) {
    whenRead();
  }
  if (IsOptionSet(letters, OptEndMarker)) {
    destination.Put(MarkerFirst);
    destination.Put(MarkerSecond);
    destination.PutLineEnd();
  }
  return outcome;
}

} // namespace

FilterOutcome WriteScreenLayout(TextReader& source, TextWriter& destination,
                                std::string_view letters, const std::function<void()>& whenRead) {
  try {
    return WriteLayout(source, destination, letters, whenRead);
  } catch (const Stop&) {
    // A read that fails finds the destination holding every whole block
    // that was ready before it, as a writer of 128-byte chunks would have
    // written them, however large the writer's own chunks.
    destination.HandOnWholeBlocks();
    throw;
  }
}

} // namespace qn
