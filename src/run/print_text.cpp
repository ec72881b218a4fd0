/*
 * Writes a text in one call and lets a failed write override the status the caller passed.
 */
#include "run/print_text.h"

#include <cstring>
#include <string>
#include <unistd.h>

#include "console/write_all.h"

namespace qn {

int PrintThenReturn(std::string_view text, int status) {
  const int error = WriteAll(STDOUT_FILENO, text);
  if (error == 0) {
    return status;
  }
  // This write's own result is dropped: the status is 2 either way.
  WriteAll(STDERR_FILENO, "qn_conv: cannot write the standard output: " +
                              std::string(std::strerror(error)) + "\n");
  return 2;
}

} // namespace qn
