#include "run/screen_forecast.h"

#include <algorithm>
#include <string>
#include <vector>

#include "convert/option_letters.h"
#include "io/fatal_report.h"
#include "io/memory_streams.h"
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

// Hands on what it reads and keeps the start of it, to be looked at.
class StartKeepingSource final : public ChunkSource {
public:
  explicit StartKeepingSource(ChunkSource& source) : source_(source) {}
  std::size_t ReadChunk(unsigned char* into, std::size_t size) override {
    const std::size_t got = source_.ReadChunk(into, size);
    const std::size_t keep = std::min(got, Kept - start_.size());
    start_.append(reinterpret_cast<const char*>(into), keep);
    return got;
  }
  const std::string& Start() const { return start_; }

private:
  static constexpr std::size_t Kept = 4096;
  ChunkSource& source_;
  std::string start_;
};

void LookAtTheStart(std::string_view head, ScreenForecast& forecast) {
  if (head.starts_with("MZ")) {
    forecast.executableHeader = "MZ";
  } else if (head.starts_with("\x7F"
                              "ELF")) {
    forecast.executableHeader = "\\x7FELF";
  }
  // Text and colour codes hold no NUL; a few may be noise, many are not.
  const auto nulBytes = static_cast<std::size_t>(std::count(head.begin(), head.end(), '\0'));
  forecast.manyNulBytes = nulBytes >= 16 && nulBytes * 16 >= head.size();
}

struct Converted {
  FilterOutcome outcome;
  CountingSink sink;
  bool drained = false;
};

void Convert(ChunkSource& source, std::size_t chunkSize, std::uint64_t size,
             std::string_view letters, Converted& into) {
  TextReader reader(source, chunkSize);
  TextWriter writer(into.sink, ChunkSizeForResultOf(size));
  into.outcome = WriteScreenLayout(reader, writer, letters);
  writer.Close();
  into.drained = reader.Exhausted();
}

} // namespace

std::optional<ScreenForecast> ForecastScreen(FoundBytes source, std::string_view letters,
                                             bool inPlace) {
  ScreenForecast forecast;
  forecast.sourceBytes = source.size;
  Converted first;
  StartKeepingSource reading(*source.source);
  try {
    Convert(reading, source.chunkSize, source.size, letters, first);
  } catch (const Stop&) {
    return std::nullopt;
  }
  LookAtTheStart(reading.Start(), forecast);
  const FilterOutcome& outcome = first.outcome;
  forecast.destinationBytes = first.sink.Count();
  const std::uint64_t filtered = outcome.filteredBlocks * BlockSize;
  if (outcome.markerInBlock) {
    const std::uint64_t markerAt = filtered - BlockSize + *outcome.markerInBlock;
    forecast.codesDropped = markerAt - outcome.filteredBytesKept;
    forecast.end = ScreenForecast::End::Marker;
    forecast.endIsMarker = true;
    forecast.endOffset = markerAt;
  } else {
    forecast.codesDropped = filtered - outcome.filteredBytesKept;
    if (outcome.tailStoppedAt13) {
      forecast.end = ScreenForecast::End::FirstInLast;
      forecast.endIsMarker = outcome.tailStoppedAtMarker;
      forecast.endOffset = filtered + outcome.tailCopied;
    } else if (!first.drained) {
      forecast.end = ScreenForecast::End::EndByte;
      forecast.endOffset = filtered + outcome.tailFromSource;
    } else {
      forecast.end = ScreenForecast::End::EndOfFile;
      forecast.endOffset = forecast.sourceBytes;
    }
  }
  if (inPlace && first.sink.KeptAll()) {
    Converted second;
    MemoryChunkSource again(first.sink.Kept());
    Convert(again, LargeChunkSize, first.sink.Count(), letters, second);
    forecast.secondRunBytes = second.sink.Count();
    forecast.secondRunChanges = second.sink.Kept() != first.sink.Kept();
  }
  if (first.sink.KeptAll()) {
    forecast.result = first.sink.Kept();
  }
  return forecast;
}

} // namespace qn
