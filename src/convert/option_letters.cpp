#include "convert/option_letters.h"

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

} // namespace qn
