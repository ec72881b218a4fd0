#include "io/screen_source.h"

#include <cerrno>
#include <fcntl.h>

#include "io/error_numbers.h"
#include "io/own_files_only.h"
#include "io/still_the_same_file.h"
#include "io/text_reader.h"

namespace qn {

namespace {

SourceOpening ChangedAs(NameNow now) {
  return {std::nullopt, now.is == NameNow::Is::Gone ? NameChanged::Gone : NameChanged::Another};
}

} // namespace

LookedAtFile OpenTheFileLookedAt(const NameFacts& name) {
  LookedAtFile looked;
  looked.fd = OpenFound(name.AfterLinks(), name.kernelFollows, O_RDONLY | O_NONBLOCK);
  if (!looked.fd.Valid()) {
    looked.changed = errno == ENOENT ? NameChanged::Gone : NameChanged::Another;
    return looked;
  }
  if (::fstat(looked.fd.Get(), &looked.opened) != 0 || !name.file ||
      !IsSameFile(looked.opened, name.file->status)) {
    looked.fd.Reset();
    looked.changed = NameChanged::Another;
  }
  return looked;
}

SourceOpening OpenPlannedSource(const NameFacts& source) {
  LookedAtFile looked = OpenTheFileLookedAt(source);
  if (!looked.fd.Valid()) {
    return {std::nullopt, looked.changed};
  }
  UniqueFd file = std::move(looked.fd);
  const struct stat& info = looked.opened;
  if (S_ISREG(info.st_mode)) {
    OneRunPerFile::TakeForTheJob(file.Get());
    // The run that held it may have replaced or deleted it since.
    if (const NameNow now = StillTheFileOpened(source.AfterLinks(), source.kernelFollows, info);
        now.is != NameNow::Is::TheSame) {
      return ChangedAs(now);
    }
  } else {
    WaitOnReadsAndWrites(file.Get());
  }
  return {ScreenSource{std::make_unique<FileChunkSource>(std::move(file), FailurePlace::SourceRead),
                       info, ChunkSizeForReading(info)},
          NameChanged::No};
}

} // namespace qn
