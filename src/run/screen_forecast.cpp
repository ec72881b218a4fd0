#include "run/screen_forecast.h"

#include <algorithm>
#include <array>
#include <fcntl.h>
#include <vector>

#include "convert/screen_layout.h"
#include "io/file_streams.h"
#include "io/memory_streams.h"
#include "io/own_files_only.h"
#include "io/text_reader.h"
#include "io/text_writer.h"

namespace qn {

namespace {

// A screen up to this size is converted a second time, in memory, to see
// whether a second in-place run would change it again.
constexpr std::size_t KeptForSecondRun = std::size_t{1} << 20;

class CountingSink final : public ChunkSink {
public:
  void WriteChunk(const unsigned char* bytes, std::size_t size) override {
    count_ += size;
    if (count_ <= KeptForSecondRun) {
      kept_.insert(kept_.end(), bytes, bytes + size);
    }
  }
  std::uint64_t Count() const { return count_; }
  bool KeptAll() const { return count_ <= KeptForSecondRun; }
  const std::vector<unsigned char>& Kept() const { return kept_; }

private:
  std::uint64_t count_ = 0;
  std::vector<unsigned char> kept_;
};

void LookAtTheStart(int fd, ScreenForecast& forecast) {
  std::array<unsigned char, 4096> start{};
  const ssize_t got = ::pread(fd, start.data(), start.size(), 0);
  if (got <= 0) {
    return;
  }
  const auto size = static_cast<std::size_t>(got);
  const std::string_view head(reinterpret_cast<const char*>(start.data()), size);
  if (head.starts_with("MZ")) {
    forecast.executableHeader = "MZ";
  } else if (head.starts_with("\x7F"
                              "ELF")) {
    forecast.executableHeader = "\\x7FELF";
  }
  // Text and colour codes hold no NUL; a few may be noise, many are not.
  const auto nulBytes = static_cast<std::size_t>(std::count(head.begin(), head.end(), '\0'));
  forecast.manyNulBytes = nulBytes >= 16 && nulBytes * 16 >= size;
}

struct Converted {
  FilterOutcome outcome;
  CountingSink sink;
  bool drained = false;
};

void Convert(ChunkSource& source, std::size_t chunkSize, std::string_view letters,
             Converted& into) {
  TextReader reader(source, chunkSize);
  TextWriter writer(into.sink, LargeChunkSize);
  into.outcome = WriteScreenLayout(reader, writer, letters);
  writer.Close();
  into.drained = reader.Exhausted();
}

} // namespace

std::optional<ScreenForecast> ForecastScreen(const NameFacts& source, std::string_view letters,
                                             bool inPlace) {
  if (!source.found || !source.file || !S_ISREG(source.file->status.st_mode)) {
    return std::nullopt;
  }
  UniqueFd fd = OpenFound(source.Where(), source.kernelFollows, O_RDONLY | O_NONBLOCK);
  struct stat info {};
  if (!fd.Valid() || ::fstat(fd.Get(), &info) != 0 || !S_ISREG(info.st_mode) ||
      !IsSameFile(info, source.file->status)) {
    return std::nullopt;
  }
  ScreenForecast forecast;
  forecast.sourceBytes = static_cast<std::uint64_t>(info.st_size);
  LookAtTheStart(fd.Get(), forecast);

  Converted first;
  try {
    FileChunkSource file(std::move(fd), FailurePlace::SourceRead);
    Convert(file, LargeChunkSize, letters, first);
  } catch (const FatalFailure&) {
    return std::nullopt;
  }
  const FilterOutcome& outcome = first.outcome;
  forecast.destinationBytes = first.sink.Count();
  const std::uint64_t looped = outcome.loopedBlocks * BlockSize;
  if (outcome.markerInBlock) {
    const std::uint64_t markerAt = looped - BlockSize + *outcome.markerInBlock;
    forecast.codesDropped = markerAt - outcome.loopedBytesKept;
    forecast.end = ScreenForecast::End::Marker;
    forecast.endIsMarker = true;
    forecast.endOffset = markerAt;
  } else {
    forecast.codesDropped = looped - outcome.loopedBytesKept;
    if (outcome.tailStoppedAt13) {
      forecast.end = ScreenForecast::End::FirstInLast;
      forecast.endIsMarker = outcome.tailStoppedAtMarker;
      forecast.endOffset = looped + outcome.tailCopied;
    } else if (!first.drained) {
      forecast.end = ScreenForecast::End::EndByte;
      forecast.endOffset = looped + outcome.tailFromSource;
    } else {
      forecast.end = ScreenForecast::End::EndOfFile;
      forecast.endOffset = forecast.sourceBytes;
    }
  }
  if (inPlace && first.sink.KeptAll()) {
    Converted second;
    MemoryChunkSource again(first.sink.Kept());
    Convert(again, LargeChunkSize, letters, second);
    forecast.secondRunBytes = second.sink.Count();
    forecast.secondRunChanges = second.sink.Kept() != first.sink.Kept();
  }
  return forecast;
}

} // namespace qn
