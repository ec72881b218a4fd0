#include "io/screen_source.h"

#include <fcntl.h>

#include "io/own_files_only.h"
#include "io/text_reader.h"

namespace qn {

std::optional<ScreenSource> OpenPlannedSource(const NameFacts& source) {
  UniqueFd file = OpenFound(*source.where, source.kernelFollows, O_RDONLY | O_NONBLOCK);
  struct stat info {};
  if (!file.Valid() || ::fstat(file.Get(), &info) != 0 || !IsSameFile(info, source.file->status)) {
    return std::nullopt;
  }
  WaitOnReadsAndWrites(file.Get());
  return ScreenSource{std::make_unique<FileChunkSource>(std::move(file), FailurePlace::SourceRead),
                      info, S_ISREG(info.st_mode) ? LargeChunkSize : StreamChunkSize};
}

} // namespace qn
