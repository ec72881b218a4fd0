#include "convert/sauce_left_out.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <string>
#include <sys/stat.h>

#include "io/fatal_report.h"
#include "io/host_error.h"
#include "io/last_bytes.h"

namespace qn {

namespace {

std::optional<SauceRecord> RecordAtTheEndOf(const ScreenSource& source) {
  if (!S_ISREG(source.opened.st_mode)) {
    return std::nullopt;
  }
  const auto size = static_cast<std::uint64_t>(std::max<off_t>(source.opened.st_size, 0));
  if (size < SauceRecord::Size) {
    return std::nullopt;
  }
  errno = 0;
  const std::optional<std::string> tail = ReadLastBytes(source.file->Fd(), size, SauceTailSize);
  if (!tail) {
    if (errno != 0) {
      FatalHostError(errno, FileOperation::Read, FailurePlace::SourceRead);
    }
    return std::nullopt;
  }
  return FindSauceRecord(*tail, size);
}

} // namespace

SourceWithoutSauce::SourceWithoutSauce(ScreenSource& source, bool stripSauce)
    : source_(*source.file) {
  if (!stripSauce) {
    return;
  }
  if (const std::optional<SauceRecord> record = RecordAtTheEndOf(source)) {
    shortened_.emplace(*source.file, record->contentSize);
  }
}

} // namespace qn
