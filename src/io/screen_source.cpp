#include "io/screen_source.h"

#include <cerrno>
#include <fcntl.h>

#include "io/error_numbers.h"
#include "io/own_files_only.h"
#include "io/text_reader.h"

namespace qn {

namespace {

SourceOpening ChangedAs(NameNow now) {
  return {std::nullopt, now.is == NameNow::Is::Gone ? NameChanged::Gone : NameChanged::Another};
}

} // namespace

SourceOpening OpenPlannedSource(const NameFacts& source) {
  UniqueFd file = OpenFound(source.Where(), source.kernelFollows, O_RDONLY | O_NONBLOCK);
  if (!file.Valid()) {
    return ChangedAs({errno == ENOENT ? NameNow::Is::Gone : NameNow::Is::Another, errno});
  }
  struct stat info {};
  if (::fstat(file.Get(), &info) != 0 || !IsSameFile(info, source.file->status)) {
    return {std::nullopt, NameChanged::Another};
  }
  if (S_ISREG(info.st_mode)) {
    if (OneRunPerFile::Take(file.Get()) == OneRunPerFile::Outcome::HeldByAnotherRun) {
      FatalReport(AccessDenied, FailurePlace::ScreenLocked);
    }
    // The run that held it may have replaced or deleted it since.
    if (const NameNow now = StillTheFileOpened(source.Where(), source.kernelFollows, info);
        now.is != NameNow::Is::TheSame) {
      return ChangedAs(now);
    }
  } else {
    WaitOnReadsAndWrites(file.Get());
  }
  return {ScreenSource{
              std::make_unique<FileChunkSource>(std::move(file), FailurePlace::SourceRead), info,
              S_ISREG(info.st_mode) ? PieceForFileOf(static_cast<std::uint64_t>(info.st_size))
                                    : StreamChunkSize},
          NameChanged::No};
}

} // namespace qn
