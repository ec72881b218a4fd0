#include "convert/sauce_left_out.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <utility>

#include "io/last_bytes.h"
#include "io/stop.h"

namespace qn {

namespace {

std::optional<SauceRecord> RecordAtTheEndOf(const ScreenSource& source) {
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
    // It ended before the size its look gave: it was saved or cut short
    // since, and whatever it holds now is not what the job was to convert.
    FatalReport(AccessDenied, FailurePlace::ScreenChanged);
  }
  return FindSauceRecord(*tail, size);
}

} // namespace

SourceWithoutSauce::SourceWithoutSauce(ScreenSource& source, bool stripSauce)
    : source_(*source.file) {
  if (!stripSauce || !S_ISREG(source.opened.st_mode)) {
    return;
  }
  looked_ = SnapshotOf(source.opened);
  if (const std::optional<SauceRecord> record = RecordAtTheEndOf(source)) {
    shortened_.emplace(*source.file, record->contentSize);
  }
}

void SourceWithoutSauce::ConfirmTheEndStillHolds() const {
  if (!looked_) {
    return;
  }
  // The content was cut at the end the look found, or read to the file's
  // end where it found no record: a record appended since would be in the
  // copy, and text appended after one found would be lost. The same look
  // as before a screen is replaced or deleted: an append or a cut moves
  // the size, a write that keeps it the modification time, and one whose
  // modification time was set back the change time. Only a write that
  // keeps the size within the clock tick of the file's last change before
  // the open goes unseen.
  struct stat now {};
  if (::fstat(source_.Fd(), &now) != 0) {
    FatalHostError(errno, FileOperation::Read, FailurePlace::SourceRead);
  }
  if (!StillAsRead(now, *looked_)) {
    FatalReport(AccessDenied, FailurePlace::ScreenChanged);
  }
}

std::optional<SauceRecord> LeaveOutTheSauceRecord(FoundBytes& bytes) {
  if (!bytes.readLast || bytes.size < SauceRecord::Size) {
    return std::nullopt;
  }
  const std::optional<std::string> tail = bytes.readLast(SauceTailSize);
  std::optional<SauceRecord> record =
      tail ? FindSauceRecord(*tail, bytes.size) : std::optional<SauceRecord>();
  if (!record) {
    return std::nullopt;
  }
  // Taken before the size is overwritten: 1000 bytes with a 128-byte record and one 0x1A give
  // content 871 and cut 129. Asking for the last 10 bytes then reads 139 and drops 129.
  const std::uint64_t cut = bytes.size - record->contentSize;
  bytes.source = std::make_unique<BoundedChunkSource>(std::move(bytes.source), record->contentSize);
  bytes.size = record->contentSize;
  bytes.readLast = [whole = std::move(bytes.readLast),
                    cut](std::size_t count) -> std::optional<std::string> {
    std::optional<std::string> last = whole(count + static_cast<std::size_t>(cut));
    // With fewer bytes than the cut, the subtraction below would wrap around.
    if (!last || last->size() < cut) {
      return std::nullopt;
    }
    last->resize(last->size() - static_cast<std::size_t>(cut));
    return last;
  };
  return record;
}

} // namespace qn
