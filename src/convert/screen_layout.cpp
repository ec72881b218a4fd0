#include "convert/screen_layout.h"

#include "convert/block_filter.h"
#include "convert/option_letters.h"

namespace qn {

void WriteScreenLayout(TextReader& source, TextWriter& destination, std::string_view letters) {
  if (IsOptionSet(letters, OptLeadFF)) {
    destination.Put(0x0C);
  }
  if (IsOptionSet(letters, OptLeadETX)) {
    destination.Put(0x03);
  }
  if (IsOptionSet(letters, OptLeadSTX)) {
    destination.Put(0x02);
  }
  FilterBlocks(source, destination);
  if (IsOptionSet(letters, OptEndMarker)) {
    destination.Put(MarkerFirst);
    destination.Put(MarkerSecond);
    destination.PutLineEnd();
  }
}

} // namespace qn
