#include "io/screen_source.h"

#include <fcntl.h>

#include "io/text_reader.h"

namespace qn {

SourceOpening OpenScreenSource(const std::string& name) {
  NameLookup lookup = ResolveName(name);
  if (!lookup.name) {
    return {std::nullopt, lookup.failure.refusedLink};
  }
  OpenedLeaf opened = OpenFollowingLinks(*lookup.name, O_RDONLY | O_NONBLOCK);
  if (!opened.file.Valid()) {
    return {std::nullopt, opened.failure.refusedLink};
  }
  struct stat info {};
  if (::fstat(opened.file.Get(), &info) != 0 || S_ISDIR(info.st_mode)) {
    return {};
  }
  WaitOnReadsAndWrites(opened.file.Get());
  return {ScreenSource{
              std::make_unique<FileChunkSource>(std::move(opened.file), FailurePlace::SourceRead),
              std::move(*lookup.name), info,
              S_ISREG(info.st_mode) ? LargeChunkSize : StreamChunkSize},
          false};
}

} // namespace qn
