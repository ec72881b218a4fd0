/*
 * Derives a name from text alone, without asking the file system.
 */
#include "convert/temp_name.h"

#include "convert/screen_job.h"

namespace qn {

std::string TempNameFor(std::string_view destName) {
  const std::size_t dot = destName.find('.');
  std::string name =
      dot == std::string_view::npos ? std::string() : std::string(destName.substr(0, dot + 1));
  name += "000";
  // A first dot at index 62 leaves room for one zero.
  if (name.size() > MaxNameLength) {
    name.resize(MaxNameLength);
  }
  return name;
}

} // namespace qn
